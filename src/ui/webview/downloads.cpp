#include "webview/downloads.hpp"

#include <glib/gstdio.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "glib/gobject_ptr.hpp"
#include "platform/files.hpp"
#include "platform/private_folder.hpp"
#include "shell/download_rules.hpp"
#include "shell/file_work.hpp"
#include "text/unicode.hpp"
#include "webview/engine_quirks.hpp"
#include "webview/page.hpp"
#include "window/words.hpp"

namespace tarno_vesk {
namespace {

// WebKitGTK 2.50 deletes the destination file when a download fails, and with allow-overwrite
// off it fails precisely when the destination exists: left to itself, a second download of
// "report.xlsx" deletes the user's first one. So the engine only ever writes into a private
// folder of ours inside the download folder (the same file system, so the final rename is
// cheap and atomic), where no file of the user can be, and the finished file is moved out
// under a free name by a rename that never replaces.
constexpr std::string_view PARTIAL_PREFIX = ".tarno-vesk-download-";
constexpr const char* PARTIAL_NAME = "partial";

// A download quicker than this shows only its end; a slower one shows its progress meanwhile.
constexpr guint PROGRESS_DELAY_MS = 600;
constexpr gint64 PROGRESS_INTERVAL_US = 200 * 1000;

constexpr const char* DATA_KEY = "tarno-vesk-download";

// What one download needs until the engine lets go of it; owned by the WebKitDownload.
struct Download {
    Downloads* downloads = nullptr;  // the program's, which outlive every download
    std::string name;                // the safe name, before numbering
    std::string folder;              // the download folder
    std::optional<platform::PrivateFolder> partial;
    std::optional<int> own_error;  // set when the program itself had to stop the download
    bool over = false;             // failed or finished
    SourceId progress_timer;
    gint64 last_progress = 0;
    NoticeHandle progress;

    Download() = default;
    Download(const Download&) = delete;
    Download& operator=(const Download&) = delete;
    ~Download() { close_notice(progress); }
};

Download* download_state(WebKitDownload* download) {
    return static_cast<Download*>(g_object_get_data(G_OBJECT(download), DATA_KEY));
}

// Names and paths keep their own direction inside a Persian sentence.
std::string isolated_name(const std::string& name) {
    return "«" + first_strong_isolate(name) + "»";
}

std::string download_folder() {
    const char* xdg = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    return download_folder_from(xdg != nullptr ? std::optional<std::string>(xdg) : std::nullopt,
                                g_get_home_dir());
}

constexpr const char* DOWNLOADS_FOLDER = "پوشهٔ بارگیری‌ها";
// The formatter miscounts the width of the zero-width non-joiner.
// clang-format off
constexpr const char* FOLDER_NOT_SHOWN = "پوشه باز نشد";
constexpr const char* NO_FILE_MANAGER =
    "برنامه‌ای برای نمایش پوشه‌ها روی این رایانه تعیین نشده است یا اجرا نشد. "
    "نشانی پوشه را می‌توانید از اینجا برگزینید و در برنامهٔ دیگری باز کنید.";
constexpr const char* NO_PROGRAM_FOR_FILE =
    "برنامه‌ای برای باز کردن این نوع پرونده روی این رایانه تعیین نشده است یا اجرا نشد. "
    "می‌توانید پرونده را در پوشه‌اش ببینید.";
// clang-format on
constexpr const char* BROKEN_OFF =
    "ارتباط با سرور پیش از رسیدن همهٔ پرونده قطع شد. دوباره امتحان کنید.";

// What stood in the way of writing the download, as a sentence.
std::string reason_of(int error) {
    return write_problem_text(platform::write_problem_of(error), error, DOWNLOADS_FOLDER);
}

void show_failure(const Download& state, const std::string& reason) {
    Page* page = state.downloads->page_shown();
    if (page == nullptr) return;
    NoticeContent content;
    content.kind = NoticeKind::error;
    // A download can fail before the server's answer has brought its name and folder.
    content.title = state.name.empty() ? std::string("بارگیری انجام نشد")
                                       : "بارگیری " + isolated_name(state.name) + " انجام نشد";
    content.text = reason;
    if (!state.folder.empty()) content.text += "\nپوشه: " + left_to_right_isolate(state.folder);
    show_notice(*page, std::move(content));
}

// --- Opening what was saved, through the desktop's own handlers, never waiting for them. What
// cannot be opened is said, with what can be done instead.

struct OpenRequest {
    const Downloads* downloads = nullptr;  // the program's, where to say what went wrong
    std::string file;                      // the saved file
    std::string folder;                    // the folder it is in
    GObjectPtr<GAppLaunchContext> context;
};

OpenRequest* open_request(const Downloads& downloads, const std::string& file,
                          const std::string& folder);
void show_in_folder(OpenRequest* request);
void open_uri(const std::string& path, OpenRequest* request, GAsyncReadyCallback done);

// The desktop's own words for why, kept apart from ours.
std::string why_text(const GError* error) {
    return error != nullptr ? "\n(" + first_strong_isolate(error->message) + ")" : "";
}

void on_folder_opened(GObject*, GAsyncResult* result, gpointer data) {
    std::unique_ptr<OpenRequest> request(static_cast<OpenRequest*>(data));
    GError* raw = nullptr;
    if (g_app_info_launch_default_for_uri_finish(result, &raw)) return;
    GErrorPtr error(raw);
    g_warning("cannot open the folder %s: %s", request->folder.c_str(), error->message);
    Page* page = request->downloads->page_shown();
    if (page == nullptr) return;
    // The folder's path can be selected and copied from the notice, to be reached by hand.
    NoticeContent content;
    content.kind = NoticeKind::warning;
    content.title = FOLDER_NOT_SHOWN;
    content.text = std::string(NO_FILE_MANAGER) +
                   "\nپوشه: " + left_to_right_isolate(request->folder) + why_text(error.get());
    show_notice(*page, std::move(content));
}

void open_folder(OpenRequest* request) {
    open_uri(request->folder, request, on_folder_opened);
}

// Without a program for the file's type, or with one that cannot start, the notice says so and
// offers the file in its folder.
void on_file_opened(GObject*, GAsyncResult* result, gpointer data) {
    std::unique_ptr<OpenRequest> request(static_cast<OpenRequest*>(data));
    GError* raw = nullptr;
    if (g_app_info_launch_default_for_uri_finish(result, &raw)) return;
    GErrorPtr error(raw);
    g_warning("cannot open the file %s: %s", request->file.c_str(), error->message);
    Page* page = request->downloads->page_shown();
    if (page == nullptr) return;
    GCharPtr base(g_path_get_basename(request->file.c_str()));
    NoticeContent content;
    content.kind = NoticeKind::warning;
    content.title = "پرونده " + isolated_name(base.get()) + " باز نشد";
    content.text = std::string(NO_PROGRAM_FOR_FILE) + why_text(error.get());
    content.buttons = {
        {SHOW_IN_FOLDER_WORD,
         [downloads = request->downloads, file = request->file, folder = request->folder] {
             show_in_folder(open_request(*downloads, file, folder));
         },
         true}};
    show_notice(*page, std::move(content));
}

void open_uri(const std::string& path, OpenRequest* request, GAsyncReadyCallback done) {
    GCharPtr uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
    if (!uri) {
        delete request;
        return;
    }
    g_app_info_launch_default_for_uri_async(uri.get(), request->context.get(), nullptr, done,
                                            request);
}

// The file manager's ShowItems selects the file in its folder; a desktop without one, or
// without a session bus at all, gets the folder opened instead.
void on_items_shown(GObject* bus, GAsyncResult* result, gpointer data) {
    auto* request = static_cast<OpenRequest*>(data);
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
    if (reply != nullptr) {
        g_variant_unref(reply);
        delete request;
        return;
    }
    g_error_free(error);
    open_folder(request);
}

void on_bus(GObject*, GAsyncResult* result, gpointer data) {
    auto* request = static_cast<OpenRequest*>(data);
    GError* error = nullptr;
    GObjectPtr<GDBusConnection> bus(g_bus_get_finish(result, &error));
    if (!bus) {
        g_error_free(error);
        open_folder(request);
        return;
    }
    GCharPtr uri(g_filename_to_uri(request->file.c_str(), nullptr, nullptr));
    const char* uris[] = {uri ? uri.get() : "", nullptr};
    g_dbus_connection_call(bus.get(), "org.freedesktop.FileManager1",
                           "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
                           "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
                           G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, on_items_shown, request);
}

// Only a bus that is there: GLib would otherwise try to start one through dbus-launch.
bool session_bus_exists() {
    if (g_getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr) return true;
    const char* runtime = g_get_user_runtime_dir();
    GCharPtr socket(g_build_filename(runtime, "bus", nullptr));
    return g_file_test(socket.get(), G_FILE_TEST_EXISTS);
}

OpenRequest* open_request(const Downloads& downloads, const std::string& file,
                          const std::string& folder) {
    GdkDisplay* display = gdk_display_get_default();
    return new OpenRequest{&downloads, file, folder,
                           GObjectPtr<GAppLaunchContext>(
                               G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(display)))};
}

void show_in_folder(OpenRequest* request) {
    if (!session_bus_exists()) {
        open_folder(request);
        return;
    }
    g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_bus, request);
}

// --- The download itself.

void show_saved(Download& state, const std::string& path) {
    GCharPtr base(g_path_get_basename(path.c_str()));
    state.downloads->saved.push_back({base.get(), path, state.folder});
    Page* page = state.downloads->page_shown();
    if (page == nullptr) return;
    // The file stays within reach in the list of downloads once the toast has gone.
    show_toast(*page, {isolated_name(base.get()) + " بارگیری و ذخیره شد", OPEN_WORD,
                       [downloads = state.downloads, path, folder = state.folder] {
                           open_downloaded_file(*downloads, path, folder);
                       }});
}

void update_progress(WebKitDownload* download, Download& state) {
    if (!notice_open(state.progress)) return;
    state.last_progress = g_get_monotonic_time();
    guint64 received = webkit_download_get_received_data_length(download);
    WebKitURIResponse* response = webkit_download_get_response(download);
    guint64 total = response != nullptr ? webkit_uri_response_get_content_length(response) : 0;
    std::string text = size_in_persian(received);
    if (total > 0 && received <= total) {
        text += " از " + size_in_persian(total);
        set_notice_progress(state.progress, static_cast<double>(received) / total);
    } else {
        set_notice_progress(state.progress, -1);
    }
    set_notice_text(state.progress, text);
}

gboolean on_progress_due(gpointer data) {
    auto* download = static_cast<WebKitDownload*>(data);
    Download& state = *download_state(download);
    // Still waiting for the server's answer, which brings the name: asked again later.
    if (state.name.empty() && !state.over) return G_SOURCE_CONTINUE;
    state.progress_timer.forget();
    Page* page = state.downloads->page_shown();
    if (state.over || page == nullptr) return G_SOURCE_REMOVE;
    NoticeContent content;
    content.kind = NoticeKind::info;
    content.title = "در حال بارگیری " + isolated_name(state.name);
    content.progress = true;
    content.closable = false;
    // The notice goes before the download does (~Download closes it), so the button never
    // reaches a download that is gone.
    content.buttons.push_back({CANCEL_WORD, [download] { webkit_download_cancel(download); }});
    state.progress = show_notice(*page, std::move(content));
    update_progress(download, state);
    return G_SOURCE_REMOVE;
}

void on_received_data(WebKitDownload* download, guint64, gpointer) {
    Download& state = *download_state(download);
    if (g_get_monotonic_time() - state.last_progress >= PROGRESS_INTERVAL_US) {
        update_progress(download, state);
    }
}

// The private folder of a download goes, with what is in it, in the file work.
void remove_partial(Download& state) {
    if (!state.partial) return;
    state.downloads->file_work->post([partial = std::move(*state.partial)] {});
    state.partial.reset();
}

// The download folder and the download's private folder in it are ready, or `error` says why
// not. The download waits for this before it writes anything.
void destination_ready(WebKitDownload* download, std::optional<platform::PrivateFolder> partial,
                       int error) {
    Download& state = *download_state(download);
    state.partial = std::move(partial);
    if (state.over) {
        remove_partial(state);  // cancelled meanwhile
        return;
    }
    if (!state.partial) {
        state.own_error = error != 0 ? error : ENOTDIR;
        webkit_download_cancel(download);
        return;
    }
    std::string destination = state.partial->path + "/" + PARTIAL_NAME;
    webkit_download_set_destination(download, destination.c_str());
}

// The program decides where every download goes; the engine never picks a name by itself. The
// folder is made and looked through in the file work; the engine waits for the answer.
gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
    Download& state = *download_state(download);
    state.name = safe_download_name(suggested != nullptr ? suggested : "");
    state.folder = download_folder();
    state.downloads->file_work->post(
        [folder = state.folder, download = GObjectPtr<WebKitDownload>(WEBKIT_DOWNLOAD(
                                    g_object_ref(download)))]() mutable -> FileReply {
            int error = 0;
            std::optional<platform::PrivateFolder> partial;
            // A download folder that was missing is made as the user would have made it.
            if (!platform::create_user_dir_all(folder)) {
                error = platform::folder_write_problem(folder);
            } else {
                // What a run that died left behind; a download of another running instance is
                // locked.
                platform::remove_stale_private_folders(folder, PARTIAL_PREFIX);
                partial = platform::make_private_folder(folder, PARTIAL_PREFIX, &error);
            }
            return [download = std::move(download), partial = std::move(partial), error]() mutable {
                destination_ready(download.get(), std::move(partial), error);
            };
        });
    return TRUE;
}

void end_progress(Download& state) {
    state.over = true;
    state.progress_timer.reset();
    close_notice(std::exchange(state.progress, nullptr));
}

void on_failed(WebKitDownload* download, GError* error, gpointer) {
    Download& state = *download_state(download);
    end_progress(state);
    remove_partial(state);  // nothing of it stays, under any name
    if (state.own_error) {
        show_failure(state, reason_of(*state.own_error));
    } else if (g_error_matches(error, WEBKIT_DOWNLOAD_ERROR,
                               WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER)) {
        // A cancelled download just goes away.
    } else if (g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_DESTINATION)) {
        // The engine does not say what went wrong with the file; the folder usually shows it.
        show_failure(state, reason_of(platform::folder_write_problem(state.folder)));
    } else {
        show_failure(state, BROKEN_OFF);
    }
}

// What came of moving a finished download out under its name.
struct Placed {
    bool cut_short = false;
    std::optional<std::string> saved;
    int error = 0;
};

void download_placed(WebKitDownload* download, const Placed& placed) {
    Download& state = *download_state(download);
    if (placed.cut_short) {
        show_failure(state, BROKEN_OFF);
    } else if (placed.saved) {
        show_saved(state, *placed.saved);
    } else {
        show_failure(state, reason_of(placed.error));
    }
}

// The engine emits "finished" after "failed" too; only a download that did not fail is saved.
// The file is checked and moved out in the file work.
void on_finished(WebKitDownload* download, gpointer) {
    Download& state = *download_state(download);
    if (state.over || !state.partial) return;
    end_progress(state);
    state.downloads->file_work->post([partial = std::move(*state.partial),
                                      announced = announced_download_size(download),
                                      folder = state.folder, name = state.name,
                                      download = GObjectPtr<WebKitDownload>(WEBKIT_DOWNLOAD(
                                          g_object_ref(download)))]() mutable -> FileReply {
        const std::string written = partial.path + "/" + PARTIAL_NAME;
        Placed placed;
        placed.cut_short = download_cut_short(announced, written);
        if (!placed.cut_short) {
            // The engine keeps whatever mode the file was made with; a download is never a
            // program.
            platform::give_user_file_mode(written);
            placed.saved = platform::rename_to_free_name(
                written, folder, [&](unsigned n) { return numbered_name(name, n); }, &placed.error);
        }
        partial = {};  // the private folder goes, with what is left in it
        return
            [download = std::move(download), placed] { download_placed(download.get(), placed); };
    });
    state.partial.reset();
}

void on_download_started(WebKitNetworkSession*, WebKitDownload* download, gpointer downloads) {
    auto* state = new Download;
    state->downloads = static_cast<Downloads*>(downloads);
    g_object_set_data_full(G_OBJECT(download), DATA_KEY, state,
                           [](gpointer p) { delete static_cast<Download*>(p); });
    webkit_download_set_allow_overwrite(download, FALSE);
    state->progress_timer.reset(g_timeout_add(PROGRESS_DELAY_MS, on_progress_due, download));
    g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
    g_signal_connect(download, "received-data", G_CALLBACK(on_received_data), nullptr);
    g_signal_connect(download, "failed", G_CALLBACK(on_failed), nullptr);
    g_signal_connect(download, "finished", G_CALLBACK(on_finished), nullptr);
}

}  // namespace

void attach_downloads(Downloads& downloads, WebKitNetworkSession* session) {
    g_signal_connect(session, "download-started", G_CALLBACK(on_download_started), &downloads);
}

void open_downloaded_file(const Downloads& downloads, const std::string& path,
                          const std::string& folder) {
    open_uri(path, open_request(downloads, path, folder), on_file_opened);
}

void show_downloaded_file_in_folder(const Downloads& downloads, const std::string& path,
                                    const std::string& folder) {
    show_in_folder(open_request(downloads, path, folder));
}

}  // namespace tarno_vesk
