// A page's alert, confirm and prompt, and the question before a page with unsaved work is left,
// shown as the program's own Persian dialogs over the main window.
#pragma once

#include <webkit/webkit.h>

namespace tarno_vesk {

// From here on the web view's script dialogs are ours: titled with the program's name and the
// page's site, Persian buttons, modal to the main window, and the page gets back what the
// engine's own dialogs would have given it.
void attach_script_dialogs(WebKitWebView* web_view);

}  // namespace tarno_vesk
