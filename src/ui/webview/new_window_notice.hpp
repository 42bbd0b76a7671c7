// No page opens a window here. A link that would open one (target=_blank) or window.open()
// after a click of the user's instead shows its address, offering to open it in the desktop's
// browser; windows a page tries to open by itself are refused without a word.
#pragma once

#include <webkit/webkit.h>

#include <string>

namespace tarno_vesk {

struct Page;

struct NewWindowNotice {
    std::string last_address;  // of the notice shown last, so one click makes one notice
    gint64 last_time = 0;
};

// A new window was asked for with `action`; it does not open.
void tell_of_new_window(Page& page, WebKitNavigationAction* action);

}  // namespace tarno_vesk
