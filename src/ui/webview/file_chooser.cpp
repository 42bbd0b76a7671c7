#include "webview/file_chooser.hpp"

#include <unistd.h>

#include <memory>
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
// The backups folder as the chooser's places name it.
constexpr const char* BACKUPS_PLACE = "پشتیبان‌ها";
// clang-format on

// A chooser on screen with the page's request, until it is answered.
struct OpenChooser {
    GObjectPtr<GtkFileChooserNative> chooser;
    GObjectPtr<WebKitFileChooserRequest> request;
    // Where the application's own fields remember the folder a file was last chosen in.
    std::shared_ptr<HeldSettings> remember_in;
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

// A field that takes JSON files is one to restore a backup from.
bool takes_backups(WebKitFileChooserRequest* request) {
    const char* const* types = webkit_file_chooser_request_get_mime_types(request);
    for (; types != nullptr && *types != nullptr; ++types) {
        std::string_view type = *types;
        if (type == "application/json" || type == "text/json" || type.ends_with(".json")) {
            return true;
        }
    }
    return false;
}

// GTK's places name a folder by its file name, and the backups folder's is English: a link of
// the program's own, named in Persian, stands for it there. Empty where it cannot be made.
std::string backups_place(const Page& page, const std::string& backups) {
    const std::string places = platform::path_join(page.profile_folder, "places");
    const std::string link = platform::path_join(places, BACKUPS_PLACE);
    GCharPtr target(g_file_read_link(link.c_str(), nullptr));
    if (target && backups == target.get()) return link;
    ::unlink(link.c_str());
    if (!platform::create_dir_all(places) || ::symlink(backups.c_str(), link.c_str()) != 0) {
        return "";
    }
    return link;
}

void add_place(GtkFileChooser* chooser, const std::string& path) {
    auto folder = adopt(g_file_new_for_path(path.c_str()));
    gtk_file_chooser_add_shortcut_folder(chooser, folder.get(), nullptr);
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
    if (open->remember_in) {
        GCharPtr folder(g_path_get_dirname(paths.front().c_str()));
        open->remember_in->last_chosen_folder = folder.get();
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
    // hold the shop's accounts: another site is not led to them, nor to where the application's
    // fields last chose a file. The download folder, where exports land, is a place for all.
    const bool own = only_application_asks(asking);
    const std::string backups = backups_folder(page);
    const std::string downloads = download_folder();
    if (own && platform::create_dir_all(backups)) {
        const std::string place = backups_place(page, backups);
        add_place(chooser, place.empty() ? backups : place);
    }
    if (platform::is_folder(downloads)) add_place(chooser, downloads);
    const std::string& last = page.held->last_chosen_folder;
    if (own && takes_backups(request) && platform::is_folder(backups)) {
        set_folder(chooser, backups);
    } else if (own && !last.empty() && platform::is_folder(last)) {
        set_folder(chooser, last);
    } else {
        set_folder(chooser, platform::is_folder(downloads) ? downloads : g_get_home_dir());
    }

    auto* open = new OpenChooser;
    open->chooser.reset(native);
    open->request.reset(WEBKIT_FILE_CHOOSER_REQUEST(g_object_ref(request)));
    if (own) open->remember_in = page.held;
    g_signal_connect(native, "response", G_CALLBACK(on_response), open);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
    return TRUE;
}

}  // namespace

void attach_file_chooser(Page& page) {
    page_connect(page, page.web_view, "run-file-chooser", G_CALLBACK(on_run_file_chooser));
}

}  // namespace tarno_vesk
