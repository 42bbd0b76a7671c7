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
};

// Shows the window for `gtk_app` (app.engine made already), with a page made of `start`.
// Returns false and the reason in `error` when the page cannot be made.
bool open_app(App& app, GtkApplication* gtk_app, WebViewConfig start, std::string& error);

}  // namespace tarno_vesk
