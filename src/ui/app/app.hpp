// The program's window with what lives as long as it does: the engine, the downloads, the
// window's actions, and the page shown in it. The page may end before the window (a page that
// calls window.close()); the window then says so and can make the page anew.
#pragma once

#include <gtk/gtk.h>

#include <utility>
#include <vector>

#include "app/app_end.hpp"
#include "app/backup_copies.hpp"
#include "app/file_work_loop.hpp"
#include "app/session_wait.hpp"
#include "app/window_close.hpp"
#include "webview/downloads.hpp"
#include "webview/page.hpp"
#include "webview/web_view.hpp"
#include "window/main_window.hpp"

namespace tarno_vesk {

struct App {
    FileWorkLoop files;        // first in, last out: its queued work outlasts everything else
    SessionWait session_wait;  // while the file work is busy
    std::string data_dir;
    MainWindow window;
    Engine engine;
    WebViewConfig start;          // what each page is made of
    Page* page = nullptr;         // the page shown; none after it closed itself
    Page* closing = nullptr;      // the page that closed itself, until it ends
    GtkWidget* closed = nullptr;  // what the window shows in its place
    // Failures of the page's commands shown on the page, and those to be shown on the view in
    // its place once the page has closed itself (told after its window.close(), or still shown
    // on it then).
    std::vector<std::pair<NoticeHandle, NoticeContent>> failures_shown;
    std::vector<NoticeContent> untold;
    Downloads downloads;
    WindowClose close;
    AppEnd end;
    BackupCopies copies;
    bool backups_swept = false;  // leftovers of unfinished saves removed from the backups folder
};

// Makes the page of `start` (app.engine made already) and asks for its address, before the
// window exists, so that the engine loads it while the window is being made. Returns false
// and the reason in `error` when the page cannot be made.
bool request_page(App& app, WebViewConfig start, std::string& error);

// Shows the window for `gtk_app`, with the page request_page made.
void open_app(App& app, GtkApplication* gtk_app);

// Tells what a page's command did: on standard error always, and in the window on the page
// shown or, after the page closed itself, on the view in its place (only what went wrong: a
// saved backup needs no word there). Once the window has gone, standard error is all there is.
void tell_outcome(App& app, const CommandOutcome& outcome);

// Keeps `reason` (a failure of the page's commands with no window left to say it in) for the
// next start, which shows it under LAST_END_FAILED. Written by the file work, which the
// program's end finishes.
void keep_for_next_start(App& app, const std::string& reason);
inline constexpr const char* LAST_END_FAILED = "آخرین نسخهٔ پشتیبان پیش از بستن ذخیره نشد";

}  // namespace tarno_vesk
