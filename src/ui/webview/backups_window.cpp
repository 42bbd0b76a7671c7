#include "webview/backups_window.hpp"

#include <adwaita.h>

#include <memory>
#include <string>
#include <vector>

#include "bridge/backup_list.hpp"
#include "bridge/backups.hpp"
#include "glib/gobject_ptr.hpp"
#include "shell/download_rules.hpp"
#include "shell/file_work.hpp"
#include "text/unicode.hpp"
#include "window/accessible_name.hpp"
#include "window/main_window.hpp"
#include "window/words.hpp"

namespace tarno_vesk {
namespace {

// The formatter miscounts the width of the zero-width non-joiner.
// clang-format off
constexpr const char* NONE_YET = "هنوز نسخهٔ پشتیبانی گرفته نشده است";
constexpr const char* NONE_YET_TEXT =
    "نسخه‌های پشتیبانی که نرم‌افزار می‌گیرد در پوشهٔ نسخه‌های پشتیبان ذخیره و این‌جا فهرست می‌شوند.";
constexpr const char* READING = "در حال خواندن فهرست نسخه‌ها…";
// clang-format on
constexpr const char* FILES_KEY = "tarno-vesk-backup-files";

// What the list shows, kept with its model; the model's items are indexes into it.
struct Listed {
    BackupsWindowConfig config;
    std::vector<BackupFile> files;
};

Listed& listed_of(GListModel* model) {
    return *static_cast<Listed*>(g_object_get_data(G_OBJECT(model), FILES_KEY));
}

struct RowParts {
    GtkLabel* when = nullptr;
    GtkLabel* about = nullptr;
    GtkButton* show = nullptr;
};

struct ShowFile {
    const Listed* listed = nullptr;  // held by the model the row shows
    std::size_t index = 0;
};

void on_show(GtkButton* button, gpointer) {
    auto* file = static_cast<ShowFile*>(g_object_get_data(G_OBJECT(button), "file"));
    if (file == nullptr || file->index >= file->listed->files.size()) return;
    const BackupFile& backup = file->listed->files[file->index];
    file->listed->config.show_in_folder(backup.path,
                                        backups_folder_path(file->listed->config.data_dir));
}

void on_setup(GtkSignalListItemFactory*, GtkListItem* item, gpointer) {
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
    gtk_widget_add_css_class(row, "backup-row");
    GtkWidget* words = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
    gtk_widget_set_hexpand(words, TRUE);
    GtkWidget* when = gtk_label_new(nullptr);
    gtk_label_set_xalign(GTK_LABEL(when), 0);
    gtk_widget_add_css_class(when, "heading");
    GtkWidget* about = gtk_label_new(nullptr);
    gtk_label_set_xalign(GTK_LABEL(about), 0);
    gtk_label_set_ellipsize(GTK_LABEL(about), PANGO_ELLIPSIZE_MIDDLE);
    gtk_widget_add_css_class(about, "dim-label");
    gtk_box_append(GTK_BOX(words), when);
    gtk_box_append(GTK_BOX(words), about);
    GtkWidget* show = gtk_button_new_with_label(SHOW_IN_FOLDER_WORD);
    gtk_widget_set_valign(show, GTK_ALIGN_CENTER);
    g_signal_connect(show, "clicked", G_CALLBACK(on_show), nullptr);
    gtk_box_append(GTK_BOX(row), words);
    gtk_box_append(GTK_BOX(row), show);
    set_right_to_left(row);
    g_object_set_data_full(G_OBJECT(row), "parts",
                           new RowParts{GTK_LABEL(when), GTK_LABEL(about), GTK_BUTTON(show)},
                           [](gpointer p) { delete static_cast<RowParts*>(p); });
    gtk_list_item_set_child(item, row);
    gtk_list_item_set_activatable(item, FALSE);
}

void on_bind(GtkSignalListItemFactory*, GtkListItem* item, gpointer model) {
    auto* parts =
        static_cast<RowParts*>(g_object_get_data(G_OBJECT(gtk_list_item_get_child(item)), "parts"));
    const Listed& listed = listed_of(G_LIST_MODEL(model));
    const std::size_t index =
        std::stoul(gtk_string_object_get_string(GTK_STRING_OBJECT(gtk_list_item_get_item(item))));
    if (index >= listed.files.size()) return;
    const BackupFile& file = listed.files[index];
    gtk_label_set_text(parts->when, backup_time_words(file.taken).c_str());
    const std::string about = size_in_persian(file.size) + " · " + left_to_right_isolate(file.name);
    gtk_label_set_text(parts->about, right_to_left_paragraph(about).c_str());
    // A screen reader names the backup the button acts on.
    set_accessible_name(GTK_WIDGET(parts->show),
                        std::string(SHOW_IN_FOLDER_WORD) + " " + file.name);
    g_object_set_data_full(G_OBJECT(parts->show), "file", new ShowFile{&listed, index},
                           [](gpointer p) { delete static_cast<ShowFile*>(p); });
}

GtkWidget* empty_view() {
    GtkWidget* empty = adw_status_page_new();
    adw_status_page_set_icon_name(ADW_STATUS_PAGE(empty), "document-save-symbolic");
    adw_status_page_set_title(ADW_STATUS_PAGE(empty), NONE_YET);
    adw_status_page_set_description(ADW_STATUS_PAGE(empty), NONE_YET_TEXT);
    gtk_widget_add_css_class(empty, "compact");
    return empty;
}

// The list has been read: its rows, or the word that there are none.
void show_files(GtkStack* stack, GtkStringList* model, std::vector<BackupFile> files) {
    Listed& listed = listed_of(G_LIST_MODEL(model));
    listed.files = std::move(files);
    if (listed.files.empty()) {
        gtk_stack_set_visible_child_name(stack, "empty");
        return;
    }
    std::vector<std::string> indexes;
    indexes.reserve(listed.files.size());
    for (std::size_t i = 0; i < listed.files.size(); ++i)
        indexes.push_back(std::to_string(i));
    std::vector<const char*> strings;
    for (const std::string& index : indexes)
        strings.push_back(index.c_str());
    strings.push_back(nullptr);
    gtk_string_list_splice(model, 0, 0, strings.data());
    gtk_stack_set_visible_child_name(stack, "list");
}

}  // namespace

void show_backups_window(GtkWindow* parent, const BackupsWindowConfig& config) {
    GtkWidget* window = gtk_window_new();
    gtk_window_set_title(GTK_WINDOW(window), BACKUPS_WINDOW_TITLE);
    gtk_window_set_transient_for(GTK_WINDOW(window), parent);
    gtk_window_set_modal(GTK_WINDOW(window), TRUE);
    gtk_window_set_destroy_with_parent(GTK_WINDOW(window), TRUE);
    gtk_window_set_default_size(GTK_WINDOW(window), 680, 520);
    gtk_widget_add_css_class(window, "tarno-vesk");  // the program's font

    auto model = adopt(gtk_string_list_new(nullptr));
    g_object_set_data_full(G_OBJECT(model.get()), FILES_KEY, new Listed{config, {}},
                           [](gpointer p) { delete static_cast<Listed*>(p); });
    GtkListItemFactory* factory = gtk_signal_list_item_factory_new();
    g_signal_connect(factory, "setup", G_CALLBACK(on_setup), nullptr);
    g_signal_connect(factory, "bind", G_CALLBACK(on_bind), model.get());
    GtkNoSelection* selection = gtk_no_selection_new(G_LIST_MODEL(g_object_ref(model.get())));
    GtkWidget* list = gtk_list_view_new(GTK_SELECTION_MODEL(selection), factory);
    gtk_widget_add_css_class(list, "backups-list");
    gtk_list_view_set_show_separators(GTK_LIST_VIEW(list), TRUE);
    set_accessible_name(list, BACKUPS_WINDOW_TITLE);
    GtkWidget* scrolled = gtk_scrolled_window_new();
    gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scrolled), list);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_NEVER,
                                   GTK_POLICY_AUTOMATIC);

    GtkWidget* reading = gtk_label_new(READING);
    gtk_widget_add_css_class(reading, "dim-label");
    GtkWidget* stack = gtk_stack_new();
    gtk_stack_add_named(GTK_STACK(stack), reading, "reading");
    gtk_stack_add_named(GTK_STACK(stack), scrolled, "list");
    gtk_stack_add_named(GTK_STACK(stack), empty_view(), "empty");
    gtk_stack_set_visible_child_name(GTK_STACK(stack), "reading");
    gtk_widget_set_vexpand(stack, TRUE);

    GtkWidget* content = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
    gtk_widget_add_css_class(content, "backups-window");
    gtk_box_append(GTK_BOX(content), stack);
    gtk_window_set_child(GTK_WINDOW(window), content);

    // Read in the file work; the reply holds the model and the stack, which outlive a window
    // closed in the meantime.
    config.file_work->post(
        [data_dir = config.data_dir, model = GObjectPtr<GtkStringList>(g_object_ref(model.get())),
         stack = GObjectPtr<GtkWidget>(g_object_ref(stack))]() mutable -> FileReply {
            return [files = list_backup_files(data_dir), model = std::move(model),
                    stack = std::move(stack)]() mutable {
                show_files(GTK_STACK(stack.get()), model.get(), std::move(files));
            };
        });

    // Escape closes it, as any dialog.
    GtkEventController* keys = gtk_shortcut_controller_new();
    gtk_shortcut_controller_add_shortcut(
        GTK_SHORTCUT_CONTROLLER(keys),
        gtk_shortcut_new(gtk_keyval_trigger_new(GDK_KEY_Escape, GdkModifierType(0)),
                         gtk_named_action_new("window.close")));
    gtk_widget_add_controller(window, keys);

    set_right_to_left(window);
    gtk_window_present(GTK_WINDOW(window));
}

}  // namespace tarno_vesk
