// Start-up: settle the data directory and the address, open the window with the web view,
// and hand the thread to the event loop until the window has closed and its work is done.
#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "app/app.hpp"
#include "bridge/backups.hpp"
#include "bridge/bridge_script.hpp"
#include "bridge/command_handler.hpp"
#include "bridge/pieced_command.hpp"
#include "bridge/server_url.hpp"
#include "glib/gobject_ptr.hpp"
#include "platform/environment.hpp"
#include "platform/files.hpp"
#include "platform/single_instance.hpp"
#include "shell/app_url.hpp"
#include "shell/data_dir.hpp"
#include "webview/engine_quirks.hpp"
#include "window/earlier_program_window.hpp"
#include "window/main_window.hpp"

namespace tarno_vesk {

namespace {

// The lock of the running program on its data directory, in the browser profile folder: the
// data directory itself holds only what the user knows (settings and backups).
constexpr const char* INSTANCE_LOCK_FILE = "instance.lock";
// How long a later start waits for the running program to answer: it may be starting (it
// answers once its window exists) or ending.
constexpr auto LATER_START_PATIENCE = std::chrono::seconds(15);
// How long a later start waits in silence for a program that is ending before it says so.
constexpr auto QUIET_WAIT_FOR_ENDING = std::chrono::seconds(1);

struct StartUp {
    std::string data_dir;
    AppUrl app_url;
    std::string profile_folder;
    bool gpu_rendering = true;
    int later_starts = -1;  // the socket later starts on this data directory reach us on
    App app;                // lives until the loop has returned
};

// One line on standard error, then an abnormal end at once: no clean-up, nothing saved.
// The caller's line comes from __builtin_LINE(), which GCC and Clang both have (Clang 14 has
// no std::source_location).
[[noreturn]] void fail_start_up(const char* message, const std::string& description,
                                unsigned line = __builtin_LINE()) {
    std::fprintf(stderr, "%s: %s (src/main.cpp:%u)\n", message, description.c_str(), line);
    std::fflush(stderr);
    std::abort();
}

// Environment variables through which GTK or WebKit would open an inspector or a remote
// debugging server; the program offers no developer tools by any path.
void clear_inspector_environment() {
    for (const char* name :
         {"GTK_DEBUG", "WEBKIT_INSPECTOR_SERVER", "WEBKIT_INSPECTOR_HTTP_SERVER"}) {
        ::unsetenv(name);
    }
}

// What saves that never ended left in the backups folder goes before this run's first command.
void sweep_backups_once(App& app, const std::string& data_dir) {
    if (std::exchange(app.backups_swept, true)) return;
    app.files.work().post([data_dir] { remove_stale_backup_files(data_dir); });
}

// A page's command is carried out by the file work, after every command before it; the window
// hears of it once it is done. A backup it saves is then copied to the second place, in a piece
// of work of its own: its save is told first, and nothing of the copy can hold it up or change
// it.
void carry_out(App& app, const std::string& data_dir, std::string_view text) {
    sweep_backups_once(app, data_dir);
    auto saved = std::make_shared<std::string>();
    app.files.work().post(
        [&app, data_dir, text = std::string(text), saved]() -> FileReply {
            CommandOutcome outcome = handle_command_message(data_dir, text);
            if (outcome.saved_backup) *saved = outcome.saved_backup->path;
            return [&app, outcome = std::move(outcome)] { tell_outcome(app, outcome); };
        },
        text.size());
    copy_after_save(app, data_dir, saved);
}

// A long text, carried out as it arrives: a backup goes straight into its file, piece by piece
// in the file work. What was taken of a text that never completes goes with the last copy of
// these two functions, in the file work too, as it removes a file.
LongText long_command(App& app, const std::string& data_dir) {
    sweep_backups_once(app, data_dir);
    FileWork& work = app.files.work();
    std::shared_ptr<PiecedCommand> command(
        new PiecedCommand(data_dir), [&work](PiecedCommand* c) { work.post([c] { delete c; }); });
    return {[&work, command](std::string_view piece) {
                work.post([command, piece = std::string(piece)] { command->add(piece); },
                          piece.size());
            },
            [&work, &app, command, data_dir] {
                auto saved = std::make_shared<std::string>();
                work.post([&app, command, saved]() -> FileReply {
                    CommandOutcome outcome = command->finish();
                    if (outcome.saved_backup) *saved = outcome.saved_backup->path;
                    return [&app, outcome = std::move(outcome)] { tell_outcome(app, outcome); };
                });
                copy_after_save(app, data_dir, saved);
            }};
}

// Makes the engine and the page and asks for the page's address before the window exists: the
// engine's processes start while the window is being made.
void ask_for_page(StartUp& start) {
    App& app = start.app;
    app.data_dir = start.data_dir;
    app.engine = create_engine(start.profile_folder, start.gpu_rendering);

    WebViewConfig config;
    config.address = start.app_url.text;
    config.document_start_scripts = {{BRIDGE_SCRIPT, true}};
    config.message_handler = [&app, data_dir = start.data_dir](std::string_view text,
                                                               std::string_view) {
        carry_out(app, data_dir, text);
    };
    config.long_text_handler = [&app, data_dir = start.data_dir] {
        return long_command(app, data_dir);
    };
    config.file_work = &app.files.work();
    if (start.app_url.source == AppUrlSource::settings) {
        config.forget_stored_address = [&app, data_dir = start.data_dir] {
            app.files.work().post([data_dir] { forget_server_url(data_dir); });
            return std::string(DEFAULT_APP_URL);
        };
    }
    std::string error;
    if (!request_page(app, std::move(config), error)) {
        fail_start_up("failed to initialize WebView2", error);
    }
}

void on_activate(GtkApplication* gtk_app, gpointer data) {
    StartUp& start = *static_cast<StartUp*>(data);
    open_app(start.app, gtk_app);
    attach_backup_copies(start.app, start.data_dir);
    if (start.later_starts >= 0) {
        present_on_later_starts(start.app.window.window, start.later_starts);
        start.app.end.later_starts = start.later_starts;
    }
}

// What the desktop gave this start so that its window may take the focus.
platform::Activation activation_from_environment() {
    return {platform::read_env("XDG_ACTIVATION_TOKEN").text,
            platform::read_env("DESKTOP_STARTUP_ID").text};
}

}  // namespace
}  // namespace tarno_vesk

int main(int, char** argv) {
    using namespace tarno_vesk;
    // The browser profile holds the shop's session: what the program and the engine write is
    // the user's alone. First, before any thread exists, as the umask is the whole process's.
    platform::keep_new_files_private();
    clear_inspector_environment();

    StartUp start;
    start.data_dir = resolve_data_dir();
    // A folder that cannot hold the data ends the start here, in words, before the engine
    // would fail in its own way.
    if (auto problem = prepare_data_dir(start.data_dir)) {
        std::fprintf(stderr, "%s\n", problem->c_str());
        return 1;
    }
    start.profile_folder = profile_folder_path(start.data_dir);

    // Before GTK starts, which a wait for an earlier program below may do.
    start.gpu_rendering = choose_rendering();
    // GTK 4.8 names the X11 window class (both halves of WM_CLASS) after the program name, and
    // on Wayland the application id is the window's app id: both are the application id, as is
    // the desktop entry's name, so the desktop ties the window to its entry and icon.
    g_set_prgname(APPLICATION_ID);

    // One window per data directory: a start on a folder that a running program uses (the same
    // folder on disk, by whatever path) brings that program's window to the front and ends,
    // before it opens a window or writes anything. A program that is still ending (finishing
    // its saves after its window closed) is waited for, so that this one opens with all it
    // left: quietly for a moment, then in a window that says so.
    auto ask_for_claim = [&start] {
        return platform::claim_data_dir(
            start.data_dir, platform::path_join(start.profile_folder, INSTANCE_LOCK_FILE),
            activation_from_environment(), LATER_START_PATIENCE, QUIET_WAIT_FOR_ENDING);
    };
    platform::InstanceClaim claim = ask_for_claim();
    std::string error;
    if (claim.role == platform::StartRole::ending) {
        if (!open_display(error)) fail_start_up("failed to build window", error);
        auto waited = wait_for_earlier_program(ask_for_claim);
        if (!waited) {
            std::fprintf(stderr, "not started: the program using %s is still ending\n",
                         start.data_dir.c_str());
            return 0;
        }
        claim = std::move(*waited);
    }
    if (claim.role == platform::StartRole::handed_over) return 0;
    if (claim.role == platform::StartRole::refused) {
        std::fprintf(stderr, "data directory in use: %s\n", claim.error.c_str());
        return 1;
    }
    if (!claim.error.empty()) std::fprintf(stderr, "warning: %s\n", claim.error.c_str());
    start.later_starts = claim.listener.get();
    start.app_url = resolve_app_url(start.data_dir);

    if (!open_display(error)) fail_start_up("failed to build window", error);
    ask_for_page(start);

    // Not unique through D-Bus: the id is the same for every data directory, and starts with
    // different data directories are independent programs.
    auto app = adopt(gtk_application_new(APPLICATION_ID, G_APPLICATION_NON_UNIQUE));
    g_signal_connect(app.get(), "activate", G_CALLBACK(on_activate), &start);
    // The program reads no arguments; GApplication would refuse to run on unknown ones.
    char* args[] = {argv[0], nullptr};
    const int status = g_application_run(G_APPLICATION(app.get()), 1, args);

    // The claim on the data directory (its lock and the socket later starts knock on) goes only
    // after the work on files has finished: a later start must not read the settings, or save a
    // backup, while this one still writes. The window's end waits for that work already; this
    // also holds however the loop came to return.
    start.app.files.work().wait_until_done();
    claim = {};
    return status;
}
