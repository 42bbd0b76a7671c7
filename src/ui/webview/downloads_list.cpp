/*
 * Builds a modal window, kept above `parent` and destroyed with it, that lists the program's saved
 * downloads newest first, or shows a status page when nothing has been saved. Each row shows the
 * saved name as its title and the folder as its subtitle. It has two buttons whose handlers pass
 * the row's path and folder to open_downloaded_file or show_downloaded_file_in_folder. The list is
 * a snapshot taken when it is shown: a download saved while it is open appears only the next time
 * it is shown.
 */
#include "webview/downloads_list.hpp"

#include <adwaita.h>

#include <string>

#include "glib/gobject_ptr.hpp"
#include "text/unicode.hpp"
#include "window/accessible_name.hpp"
#include "window/main_window.hpp"
#include "window/words.hpp"

namespace tarno_vesk {
namespace {

// The formatter miscounts the width of the zero-width non-joiner.
// clang-format off
constexpr const char* TITLE = "بارگیری‌ها";
constexpr const char* NOTHING_YET = "در این نوبت هنوز چیزی بارگیری نشده است.";
// clang-format on

struct RowFile {
    const Downloads* downloads = nullptr;  // the program's, which outlive the list
    // Copies, not references into `saved`: a later push_back may reallocate the vector while the
    // window is open, and the buttons must still reach their file.
    std::string path;
    std::string folder;
};

void on_open(GtkButton*, gpointer data) {
    // `data` is the RowFile handed over when the button was connected; it lives until that
    // handler's closure is freed.
    const auto& file = *static_cast<RowFile*>(data);
    open_downloaded_file(*file.downloads, file.path, file.folder);
}

void on_show(GtkButton*, gpointer data) {
    const auto& file = *static_cast<RowFile*>(data);
    show_downloaded_file_in_folder(*file.downloads, file.path, file.folder);
}

GtkWidget* row_button(const Downloads& downloads, const char* label, const std::string& name,
                      const SavedDownload& saved, GCallback callback) {
    GtkWidget* button = gtk_button_new_with_label(label);
    gtk_widget_set_valign(button, GTK_ALIGN_CENTER);
    // A screen reader names the file the button acts on.
    std::string description = std::string(label) + " " + name;
    set_accessible_name(button, description);
    // Each button gets its own RowFile, so a row holds two. The destroy notify frees it when the
    // handler is disconnected or the button is finalized.
    g_signal_connect_data(
        button, "clicked", callback, new RowFile{&downloads, saved.path, saved.folder},
        [](gpointer p, GClosure*) { delete static_cast<RowFile*>(p); }, GConnectFlags(0));
    return button;
}

GtkWidget* saved_row(const Downloads& downloads, const SavedDownload& saved) {
    GtkWidget* row = adw_action_row_new();
    // Titles are markup.
    GCharPtr title(g_markup_escape_text(
        right_to_left_paragraph(first_strong_isolate(saved.name)).c_str(), -1));
    GCharPtr folder(g_markup_escape_text(
        right_to_left_paragraph(left_to_right_isolate(saved.folder)).c_str(), -1));
    adw_preferences_row_set_title(ADW_PREFERENCES_ROW(row), title.get());
    adw_action_row_set_subtitle(ADW_ACTION_ROW(row), folder.get());
    adw_action_row_add_suffix(ADW_ACTION_ROW(row), row_button(downloads, OPEN_WORD, saved.name,
                                                              saved, G_CALLBACK(on_open)));
    adw_action_row_add_suffix(
        ADW_ACTION_ROW(row),
        row_button(downloads, SHOW_IN_FOLDER_WORD, saved.name, saved, G_CALLBACK(on_show)));
    return row;
}

}  // namespace

void show_downloads_list(const Downloads& downloads, GtkWindow* parent) {
    GtkWidget* window = gtk_window_new();
    gtk_window_set_title(GTK_WINDOW(window), TITLE);
    gtk_window_set_transient_for(GTK_WINDOW(window), parent);
    gtk_window_set_modal(GTK_WINDOW(window), TRUE);
    gtk_window_set_destroy_with_parent(GTK_WINDOW(window), TRUE);
    gtk_window_set_default_size(GTK_WINDOW(window), 640, 420);
    gtk_widget_add_css_class(window, "tarno-vesk");  // the program's font

    GtkWidget* content = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
    gtk_widget_add_css_class(content, "downloads-list");
    // An empty vector gets a status page rather than a list with no rows.
    if (downloads.saved.empty()) {
        GtkWidget* empty = adw_status_page_new();
        adw_status_page_set_icon_name(ADW_STATUS_PAGE(empty), "folder-download-symbolic");
        adw_status_page_set_title(ADW_STATUS_PAGE(empty), NOTHING_YET);
        gtk_widget_set_vexpand(empty, TRUE);
        gtk_box_append(GTK_BOX(content), empty);
    } else {
        GtkWidget* list = gtk_list_box_new();
        gtk_list_box_set_selection_mode(GTK_LIST_BOX(list), GTK_SELECTION_NONE);
        gtk_widget_add_css_class(list, "boxed-list");
        set_accessible_name(list, TITLE);
        // The newest first.
        for (auto saved = downloads.saved.rbegin(); saved != downloads.saved.rend(); ++saved) {
            gtk_list_box_append(GTK_LIST_BOX(list), saved_row(downloads, *saved));
        }
        GtkWidget* scrolled = gtk_scrolled_window_new();
        gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scrolled), list);
        // Vertical scrolling only, and only once the rows outgrow the window's height.
        gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_NEVER,
                                       GTK_POLICY_AUTOMATIC);
        gtk_widget_set_vexpand(scrolled, TRUE);
        // With a few rows, the list keeps its natural height at the top instead of stretching to
        // fill the scrolled area.
        gtk_widget_set_valign(list, GTK_ALIGN_START);
        gtk_box_append(GTK_BOX(content), scrolled);
    }
    gtk_window_set_child(GTK_WINDOW(window), content);

    close_on_escape(window);

    set_right_to_left(window);
    gtk_window_present(GTK_WINDOW(window));
}

}  // namespace tarno_vesk
