// Closing the window (its close button, Alt+F4, the taskbar) while the page holds unsaved work:
// the page is asked first, as before leaving it, and the user answers the same question. A
// page without such a wish closes at once, and one that does not answer never keeps the window.
#pragma once

#include "glib/gobject_ptr.hpp"

namespace tarno_vesk {

struct App;

struct WindowClose {
    // The page has been asked whether it may go. Meanwhile the engine's own close signal is no
    // answer: it comes after 50 ms whether or not the page has answered.
    bool asking = false;
    bool leaving = false;   // it may: the window closes
    int stayed_before = 0;  // the page's «ماندن در صفحه» answers before this question
    SourceId patience;      // until the page must have answered or shown the question
};

// Takes the window's close requests.
void attach_window_close(App& app);

}  // namespace tarno_vesk
