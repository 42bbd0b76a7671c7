#include "webview/printing.hpp"

#include "glib/gobject_ptr.hpp"
#include "platform/files.hpp"
#include "shell/file_work.hpp"
#include "webview/page.hpp"

namespace tarno_vesk {
namespace {

constexpr const char* SETTINGS_FILE = "print-settings.ini";

struct GKeyFileFree {
    void operator()(GKeyFile* file) const { g_key_file_free(file); }
};
using GKeyFilePtr = std::unique_ptr<GKeyFile, GKeyFileFree>;

// The last choices, or nothing where there are none yet (or the file is unreadable): then the
// dialog opens on GTK's own defaults.
void load_choices(WebKitPrintOperation* operation, const std::string& file) {
    // Read as a regular file only: GLib's own reading would wait on a FIFO put there.
    auto text = platform::read_whole_file(file);
    GKeyFilePtr keys(g_key_file_new());
    if (!text || !g_key_file_load_from_data(keys.get(), text->data(), text->size(), G_KEY_FILE_NONE,
                                            nullptr)) {
        return;
    }
    if (GtkPrintSettings* settings =
            gtk_print_settings_new_from_key_file(keys.get(), nullptr, nullptr)) {
        webkit_print_operation_set_print_settings(operation, settings);
        g_object_unref(settings);
    }
    if (GtkPageSetup* setup = gtk_page_setup_new_from_key_file(keys.get(), nullptr, nullptr)) {
        webkit_print_operation_set_page_setup(operation, setup);
        g_object_unref(setup);
    }
}

// What is kept: the printer, its options and the page set-up. Which pages to print belongs to
// one job only.
// The file is replaced in the file work.
void save_choices(WebKitPrintOperation* operation, const std::string& file, FileWork& work) {
    auto settings =
        adopt(gtk_print_settings_copy(webkit_print_operation_get_print_settings(operation)));
    gtk_print_settings_unset(settings.get(), GTK_PRINT_SETTINGS_PRINT_PAGES);
    gtk_print_settings_unset(settings.get(), GTK_PRINT_SETTINGS_PAGE_RANGES);
    GKeyFilePtr keys(g_key_file_new());
    gtk_print_settings_to_key_file(settings.get(), keys.get(), nullptr);
    gtk_page_setup_to_key_file(webkit_print_operation_get_page_setup(operation), keys.get(),
                               nullptr);
    gsize size = 0;
    GCharPtr text(g_key_file_to_data(keys.get(), &size, nullptr));
    if (!text) return;
    work.post([file, text = std::string(text.get(), size)] { platform::replace_file(file, text); });
}

// True when the user chose to print; the job then goes on after this returns.
// The dialog runs its own main loop, in which the page may end: nothing of the page is used
// once it has returned.
bool run_dialog(Page& page, WebKitPrintOperation* operation) {
    const std::string file = page.printing.settings_file;
    FileWork& work = *page.file_work;  // outlives the page
    load_choices(operation, file);
    auto* window = GTK_WINDOW(gtk_widget_get_root(GTK_WIDGET(page.web_view)));
    if (webkit_print_operation_run_dialog(operation, window) !=
        WEBKIT_PRINT_OPERATION_RESPONSE_PRINT) {
        return false;
    }
    save_choices(operation, file, work);
    return true;
}

gboolean on_print(WebKitWebView*, WebKitPrintOperation* operation, gpointer page) {
    run_dialog(*static_cast<Page*>(page), operation);
    return TRUE;
}

}  // namespace

void attach_printing(Page& page) {
    page.printing.settings_file = platform::path_join(page.profile_folder, SETTINGS_FILE);
    page_connect(page, page.web_view, "print", G_CALLBACK(on_print));
}

void print_page(Page& page) {
    WebKitPrintOperation* operation = webkit_print_operation_new(page.web_view);
    if (!run_dialog(page, operation)) {
        g_object_unref(operation);
        return;
    }
    // Ours until the job is done.
    g_signal_connect(operation, "finished", G_CALLBACK(g_object_unref), nullptr);
}

}  // namespace tarno_vesk
