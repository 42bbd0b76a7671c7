// The browser keys and mouse buttons a user expects in a window that shows web pages.
#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

namespace tarno_vesk {

// Back and forward: Alt+Left and Alt+Right, the Back and Forward keys and the mouse's back and
// forward buttons. Ctrl+R reloads, Ctrl+P prints, Ctrl+F and F3 find in the page. A key the
// page handles itself (preventDefault) stays the page's. `world` is the program's own script
// world, where a page cannot reach.
void attach_keys(WebKitWebView* web_view, GtkWindow* window, WebKitUserContentManager* content,
                 const char* world);

}  // namespace tarno_vesk
