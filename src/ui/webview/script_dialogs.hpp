// A page's alert, confirm and prompt, and the question before a page with unsaved work is left,
// shown as the program's own Persian dialogs over the main window.
#pragma once

#include <gtk/gtk.h>

namespace tarno_vesk {

struct Page;

struct ScriptDialogs {
    GtkWindow* open = nullptr;     // the dialog on screen; one at a time
    bool asking_to_leave = false;  // it is the question before leaving the page
    int stayed = 0;  // how often that question was answered «ماندن در صفحه»

    ScriptDialogs() = default;
    ScriptDialogs(const ScriptDialogs&) = delete;
    ScriptDialogs& operator=(const ScriptDialogs&) = delete;
    ~ScriptDialogs();
};

// From here on the page's script dialogs are ours: titled with the program's name and the
// page's site, or where another site may have asked with words that say so and name it, Persian
// buttons, modal to the main window, and the page gets back what the
// engine's own dialogs would have given it.
void attach_script_dialogs(Page& page);

// Closes the dialog on screen, dismissed: its document has gone.
void close_script_dialog(Page& page);

}  // namespace tarno_vesk
