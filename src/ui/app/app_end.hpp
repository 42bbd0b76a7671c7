// The end of the program, however it comes: the window's close button, Alt+F4, the window
// manager, a close question answered «ترک صفحه», or SIGTERM, SIGINT or SIGHUP (logging out,
// shutting down, Ctrl+C). The window goes at once; the program goes on without it until every
// command the page had started is done: the page is kept, out of sight, until what it was
// handing over has arrived, then the file work finishes, its outcomes are told on standard
// error, and the program ends with status 0.
#pragma once

#include <gio/gio.h>
#include <gtk/gtk.h>

#include "glib/gobject_ptr.hpp"

namespace tarno_vesk {

struct App;
struct Page;

struct AppEnd {
    bool started = false;
    GApplication* application = nullptr;  // held from the start of the end until its work is done
    // The page, out of the window, while what it was handing over arrives; its widget holds it.
    Page* page = nullptr;
    GObjectPtr<GtkWidget> page_widget;
    SourceId quiet;         // nothing has come from the page for a while
    int later_starts = -1;  // the socket later starts knock on, when there is one
    SourceId signals[3];    // SIGTERM, SIGINT, SIGHUP
};

// Ends the program as said above. Called when the window closes (the window itself goes once
// this returns); later calls do nothing.
void end_app(App& app);

// SIGTERM, SIGINT and SIGHUP close the window as its close button does, without the question
// about unsaved work: nobody is there to answer it.
void attach_end_signals(App& app, GApplication* application);

}  // namespace tarno_vesk
