#include "webview/file_chooser.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/backups.hpp"
#include "glib/gobject_ptr.hpp"
#include "page/asking_sites.hpp"
#include "platform/files.hpp"
#include "shell/download_rules.hpp"
#include "webview/frame_origins.hpp"
#include "webview/page.hpp"
#include "window/words.hpp"

namespace tarno_vesk {
namespace {

// The formatter miscounts the width of the zero-width non-joiner.
// clang-format off
constexpr const char* ALL_FILES = "همهٔ پرونده‌ها";
constexpr const char* ACCEPTED_FILES = "پرونده‌هایی که این صفحه می‌پذیرد";
// clang-format on

// A chooser on screen with the page's request, until it is answered.
struct OpenChooser {
    GObjectPtr<GtkFileChooserNative> chooser;
    GObjectPtr<WebKitFileChooserRequest> request;
};

// The data directory is the profile folder's parent; the backups are kept beside it.
std::string backups_folder(const Page& page) {
    GCharPtr data_dir(g_path_get_dirname(page.profile_folder.c_str()));
    return backups_folder_path(data_dir.get());
}

std::string download_folder() {
    const char* xdg = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    return download_folder_from(xdg != nullptr ? std::optional<std::string>(xdg) : std::nullopt,
                                g_get_home_dir());
}

// A field that takes any file, or JSON files, is most likely one to restore a backup from.
bool takes_backups(WebKitFileChooserRequest* request) {
    const char* const* types = webkit_file_chooser_request_get_mime_types(request);
    if (types == nullptr || types[0] == nullptr) return true;
    for (; *types != nullptr; ++types) {
        std::string_view type = *types;
        if (type == "application/json" || type == "text/json" || type == "*/*" ||
            type.ends_with(".json")) {
            return true;
        }
    }
    return false;
}

void set_folder(GtkFileChooser* chooser, const std::string& path) {
    auto folder = adopt(g_file_new_for_path(path.c_str()));
    gtk_file_chooser_set_current_folder(chooser, folder.get(), nullptr);
}

void on_response(GtkNativeDialog* dialog, int response, gpointer data) {
    std::unique_ptr<OpenChooser> open(static_cast<OpenChooser*>(data));
    WebKitFileChooserRequest* request = open->request.get();
    std::vector<std::string> paths;
    if (response == GTK_RESPONSE_ACCEPT) {
        auto files = adopt(G_LIST_MODEL(gtk_file_chooser_get_files(GTK_FILE_CHOOSER(dialog))));
        for (guint i = 0; i < g_list_model_get_n_items(files.get()); ++i) {
            auto file = adopt(G_FILE(g_list_model_get_item(files.get(), i)));
            GCharPtr path(g_file_get_path(file.get()));
            if (path) paths.emplace_back(path.get());
        }
    }
    if (paths.empty()) {
        webkit_file_chooser_request_cancel(request);
        return;
    }
    std::vector<const char*> list;
    for (const auto& path : paths)
        list.push_back(path.c_str());
    list.push_back(nullptr);
    webkit_file_chooser_request_select_files(request, list.data());
}

gboolean on_run_file_chooser(WebKitWebView* web_view, WebKitFileChooserRequest* request,
                             gpointer data) {
    const Page& page = *static_cast<Page*>(data);
    const bool many = webkit_file_chooser_request_get_select_multiple(request);
    // The engine does not say which frame's field it was: with a frame of another site in the
    // page, it may have been that frame's.
    const AskingSites asking = asking_sites_of(page);
    auto* window = GTK_WINDOW(gtk_widget_get_root(GTK_WIDGET(web_view)));
    GtkFileChooserNative* native =
        gtk_file_chooser_native_new(file_chooser_title(asking, many).c_str(), window,
                                    GTK_FILE_CHOOSER_ACTION_OPEN, OPEN_WORD, CANCEL_WORD);
    auto* chooser = GTK_FILE_CHOOSER(native);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
    gtk_file_chooser_set_select_multiple(chooser, many);

    // The page's filter first, chosen; any file at all as the other choice.
    if (GtkFileFilter* accepted = webkit_file_chooser_request_get_mime_types_filter(request)) {
        gtk_file_filter_set_name(accepted, ACCEPTED_FILES);
        gtk_file_chooser_add_filter(chooser, accepted);
        GtkFileFilter* all = gtk_file_filter_new();
        gtk_file_filter_set_name(all, ALL_FILES);
        gtk_file_filter_add_pattern(all, "*");
        gtk_file_chooser_add_filter(chooser, all);
        g_object_unref(all);
        gtk_file_chooser_set_filter(chooser, accepted);
    }

    // The backups live in the data directory, where no file chooser would look by itself. They
    // hold the shop's accounts: another site is not led to them.
    const bool own = only_application_asks(asking);
    const std::string backups = backups_folder(page);
    if (own && platform::create_dir_all(backups)) {
        auto folder = adopt(g_file_new_for_path(backups.c_str()));
        gtk_file_chooser_add_shortcut_folder(chooser, folder.get(), nullptr);
    }
    if (own && takes_backups(request) && platform::is_folder(backups)) {
        set_folder(chooser, backups);
    } else {
        const std::string downloads = download_folder();
        set_folder(chooser, platform::is_folder(downloads) ? downloads : g_get_home_dir());
    }

    auto* open = new OpenChooser;
    open->chooser.reset(native);
    open->request.reset(WEBKIT_FILE_CHOOSER_REQUEST(g_object_ref(request)));
    g_signal_connect(native, "response", G_CALLBACK(on_response), open);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
    return TRUE;
}

}  // namespace

void attach_file_chooser(Page& page) {
    page_connect(page, page.web_view, "run-file-chooser", G_CALLBACK(on_run_file_chooser));
}

}  // namespace tarno_vesk
