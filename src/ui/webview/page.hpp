// The page of the window: the one object that owns the web view and everything that exists for
// it (the bars above it, its notices, its find bar and the state of every service the window
// offers around it), as GNOME Web's EphyEmbed does.
//
// Each service keeps its state in a struct held here and attaches with one call; the page tells
// the services in a fixed order what happens to its document, so nothing depends on the order
// in which handlers were connected. The page ends as one piece, when the window closes or the
// page closes itself (window.close()): its asynchronous calls are cancelled and its signal
// handlers disconnected first, then each service's state goes (the newest first), then its
// widgets. No key, button, timer or answer can reach a page that has gone.
#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "glib/gobject_ptr.hpp"
#include "webview/backup_notice.hpp"
#include "webview/channel.hpp"
#include "webview/context_menu.hpp"
#include "webview/crashed_page.hpp"
#include "webview/desktop_notifications.hpp"
#include "webview/failure_retry.hpp"
#include "webview/find_bar.hpp"
#include "webview/foreign_page_bar.hpp"
#include "webview/frame_origins.hpp"
#include "webview/loading_line.hpp"
#include "webview/navigation.hpp"
#include "webview/new_window_notice.hpp"
#include "webview/notices.hpp"
#include "webview/permissions.hpp"
#include "webview/printing.hpp"
#include "webview/script_dialogs.hpp"
#include "webview/unresponsive_page.hpp"

namespace tarno_vesk {

struct Downloads;

struct Engine;
class FileWork;

struct DocumentStartScript {
    std::string_view source;
    bool main_frame_only = true;
};

// What the program hands a page when it makes one.
struct WebViewConfig {
    std::string address;  // the start address
    std::vector<DocumentStartScript> document_start_scripts;
    MessageHandler message_handler;
    LongTextHandler long_text_handler;
    // Set when the address is the one a page stored: while the application has not loaded,
    // the failure page then offers to forget it. Forgets it and returns the address to load.
    std::function<std::string()> forget_stored_address;
    // The page has asked to close its window (window.close()). Called from within the engine's
    // signal: the page may be ended only once it has returned.
    std::function<void()> on_close;
    // Where the page's work on files is done, off the main loop; it outlives the page.
    FileWork* file_work = nullptr;
};

// What a screen reader calls the page the program shows (the failure page tells its own words
// in its place while it is shown).
inline constexpr const char* PAGE_NAME = "صفحهٔ نرم‌افزار";

struct Page {
    GtkWidget* widget = nullptr;  // holds everything below; the page ends with it
    WebKitWebView* web_view = nullptr;
    GtkBox* bars = nullptr;       // above the page: the other-site bar, notices, the find bar
    GtkOverlay* stage = nullptr;  // the web view, with what the window shows over it
    std::string profile_folder;
    FileWork* file_work = nullptr;
    std::shared_ptr<HeldSettings> held;    // the engine's, shared by every page it makes
    const Downloads* downloads = nullptr;  // the window's, to open files the page made
    GObjectPtr<GCancellable> cancellable{g_cancellable_new()};  // of its asynchronous calls
    std::function<void()> on_close;  // the page asked to close its window
    // The page is ending (its window has closed, or it was taken out of it): whoever holds it
    // lets go here, as work on files may still answer after it has gone.
    std::function<void()> on_end;

    // Each service's state, in the order they are attached; later ones may use earlier ones.
    Notices notices;
    LoadingLine loading_line;
    CrashedPage crashed_page;
    UnresponsivePage unresponsive_page;
    SavedBackupToast saved_backup_toast;
    FailureRetry failure_retry;
    Navigation navigation;
    Channel channel;
    ForeignPageBar foreign_page_bar;
    FindBar find_bar;
    FrameOrigins frame_origins;
    Printing printing;
    ScriptDialogs script_dialogs;
    ContextMenu context_menu;
    Permissions permissions;
    DesktopNotifications desktop_notifications;
    NewWindowNotice new_window_notice;

    // Last, so they are disconnected before any state above goes.
    std::vector<SignalConnection> connections;

    Page() = default;
    Page(const Page&) = delete;
    Page& operator=(const Page&) = delete;
    ~Page();
};

// Makes a page of `engine` and starts loading its address. Returns nothing and the reason in
// `error` when the address cannot be loaded at all. The page's widget is floating until it is
// put into the window.
Page* create_web_view(const Engine& engine, WebViewConfig config, std::string& error);

// Calls `answered(data)` once the page's process has answered a script of the program's. The
// process takes its messages in turn, so by then the page's script that was running has
// returned and everything it posted before has arrived. Never called once the page has ended.
void when_page_answers(Page& page, void (*answered)(gpointer data), gpointer data);

// Connects `handler` to `signal` of `instance` with the page as its user data, for as long as
// the page lives.
void page_connect(Page& page, gpointer instance, const char* signal, GCallback handler,
                  GConnectFlags flags = GConnectFlags(0));

}  // namespace tarno_vesk
