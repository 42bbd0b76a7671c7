// Closing the window (its close button, Alt+F4, the taskbar) while the page holds unsaved work:
// the page is asked first, as before leaving it, and the user answers the same question. A
// page without such a wish closes at once, and one that does not answer never keeps the window.
#pragma once

#include "glib/gobject_ptr.hpp"

namespace tarno_vesk {

struct App;

struct WindowClose {
    bool asking = false;    // the page has been asked whether it may go
    bool leaving = false;   // it may: the window closes
    int stayed_before = 0;  // the page's «ماندن در صفحه» answers before this question
    SourceId patience;      // until the page must have answered or shown the question
};

// Takes the window's close requests.
void attach_window_close(App& app);

// The page has asked to close its window. True while the window's own close request is being
// answered: the engine says so after 50 ms whether or not the page has answered, so it is the
// page's answer that decides then, and the signal is no more than that.
bool window_close_answered(App& app);

}  // namespace tarno_vesk
