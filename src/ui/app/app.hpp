// The program's window with what lives as long as it does: the engine, the downloads, the
// window's actions, and the page shown in it. The page may end before the window (a page that
// calls window.close()); the window then says so and can make the page anew.
#pragma once

#include <gtk/gtk.h>

#include "app/file_work_loop.hpp"
#include "app/window_close.hpp"
#include "webview/downloads.hpp"
#include "webview/page.hpp"
#include "webview/web_view.hpp"
#include "window/main_window.hpp"

namespace tarno_vesk {

struct App {
    FileWorkLoop files;  // first in, last out: its queued work outlasts everything else
    MainWindow window;
    Engine engine;
    WebViewConfig start;          // what each page is made of
    Page* page = nullptr;         // the page shown; none after it closed itself
    GtkWidget* closed = nullptr;  // what the window shows in its place
    Downloads downloads;
    WindowClose close;
    bool backups_swept = false;  // leftovers of unfinished saves removed from the backups folder
};

// Makes the page of `start` (app.engine made already) and asks for its address, before the
// window exists, so that the engine loads it while the window is being made. Returns false
// and the reason in `error` when the page cannot be made.
bool request_page(App& app, WebViewConfig start, std::string& error);

// Shows the window for `gtk_app`, with the page request_page made.
void open_app(App& app, GtkApplication* gtk_app);

}  // namespace tarno_vesk
