// The web view that fills the main window: its profile, settings, page scripts and the
// channel that brings page messages to the program.
#pragma once

#include <webkit/webkit.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "window/main_window.hpp"

namespace tarno_vesk {

extern const std::string_view IPC_CHANNEL_SCRIPT;
extern const std::string_view IPC_RELAY_SCRIPT;

struct DocumentStartScript {
    std::string_view source;
    bool main_frame_only = true;
};

// Called once for each short text a page of the application posts through
// window.ipc.postMessage, with the web view and the address of the document that posted it.
// Texts from pages of other sites are dropped before they get here.
using MessageHandler =
    std::function<void(WebKitWebView* web_view, std::string_view text, std::string_view address)>;

// A long text (more than a million UTF-16 units), taken piece by piece as it arrives, in
// order. finish() is called once the last piece has come, and only for a text of a page of
// the application; a text that never completes is simply destroyed.
struct LongText {
    std::function<void(std::string_view piece)> add;
    std::function<void()> finish;
};

// Gives what takes a long text of a page of the application.
using LongTextHandler = std::function<LongText(WebKitWebView* web_view)>;

struct WebViewConfig {
    std::string profile_folder;
    std::string address;
    std::vector<DocumentStartScript> document_start_scripts;
    MessageHandler message_handler;
    LongTextHandler long_text_handler;
    // Set when the address is the one a page stored: while the application has not loaded,
    // the failure page then offers to forget it. Forgets it and returns the address to load.
    std::function<std::string()> forget_stored_address;
    bool gpu_rendering = true;  // false: the page is composited on the processor
};

// Creates the web view inside `main` and starts loading the address. Returns nullptr and
// the reason in `error` when it cannot.
WebKitWebView* create_web_view(const MainWindow& main, WebViewConfig config, std::string& error);

// Whether the top frame shows a page of the application, or the program's own failure page.
bool shows_application_page(WebKitWebView* web_view);

// Goes back in history to the application's last page, or loads its start address when
// there is none.
void return_to_application(WebKitWebView* web_view);

}  // namespace tarno_vesk
