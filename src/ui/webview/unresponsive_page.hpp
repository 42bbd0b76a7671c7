// A page whose web process has stopped answering (an endless loop in a script, say) leaves a
// window that reacts to nothing. After a while the program asks, above the page, whether to
// wait or to load the page again (ending its web process); the question goes by itself when
// the page answers again.
#pragma once

#include "glib/gobject_ptr.hpp"
#include "webview/notices.hpp"

namespace tarno_vesk {

struct Page;

struct UnresponsivePage {
    SourceId ask_later;     // while the page has not answered for long enough to ask
    NoticeHandle question;  // while it is asked
};

void attach_unresponsive_page(Page& page);

// The web process has ended: what was asked about it has no object any more.
void unresponsive_page_gone(Page& page);

}  // namespace tarno_vesk
