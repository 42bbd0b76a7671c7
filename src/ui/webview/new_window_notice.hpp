// No page opens a window here. A link that would open one (target=_blank) or window.open()
// after a click or key press of the user's instead shows a notice naming the site that asked,
// with the address (never a user name or password in it) and a button that opens it in the
// desktop's browser, or words saying the browser cannot take it; windows a page tries to open by
// itself are refused without a word. One click or key press makes one notice at most, however
// many windows the page asks for after it.
#pragma once

#include <webkit/webkit.h>

namespace tarno_vesk {

struct Page;

struct NewWindowNotice {
    unsigned presses = 0;  // of keys and buttons over the page so far
    // The press whose notice has been shown; later requests that come of it are dropped.
    unsigned told_press = 0;
    bool told = false;
};

// Counts the user's presses over the page.
void attach_new_window_notice(Page& page);

// A new window was asked for with `action`; it does not open.
void tell_of_new_window(Page& page, WebKitNavigationAction* action);

}  // namespace tarno_vesk
