// The browser keys and mouse buttons a user expects in a window that shows web pages. Each key
// stands for an action of the window (win.back, win.reload, win.print, win.find, ...), which
// acts on the page shown and does nothing while there is none.
#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

namespace tarno_vesk {

struct Page;

// Back and forward: Alt+Left and Alt+Right, the Back and Forward keys. Ctrl+R reloads, Ctrl+P
// prints (Ctrl+Shift+P always through the print dialog), Ctrl+F and F3 find in the page, Ctrl+J
// lists the downloads. A key the page handles itself (preventDefault) stays the page's.
void attach_window_keys(GtkWindow* window);

// The mouse's back and forward buttons over the page, and Alt+Left and Alt+Right, which the
// page hears first.
void attach_keys(Page& page, WebKitUserContentManager* content);

}  // namespace tarno_vesk
