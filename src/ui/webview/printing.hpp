// Printing, from window.print() (printReceipt), Ctrl+P and anything else: through the print
// dialog, which opens on the printer and page set-up the user chose last time, or, once the
// user has chosen so, straight to that printer with those settings, without a dialog.
#pragma once

#include <webkit/webkit.h>

#include <string>
#include <vector>

#include "glib/gobject_ptr.hpp"
#include "webview/notices.hpp"

namespace tarno_vesk {

struct Page;

struct Printing {
    std::string settings_file;  // the choices kept in the profile folder
    // What the document shown asks for in its style sheets (@page), and its height in CSS
    // pixels, as its page last told them.
    std::string page_style;
    double page_height = 0;
    bool dialog_open = false;  // the print dialog is on screen
    bool offered = false;      // printing without the dialog was offered during this run
    NoticeHandle offer;
    // The job printing without the dialog, while it runs.
    GObjectPtr<WebKitPrintOperation> job;
    std::vector<SignalConnection> job_signals;
    bool job_failed = false;
    SourceId dialog_soon;  // the dialog after a job without it failed
};

// Takes over the page's printing. The choices made in the print dialog are kept in the profile
// folder, replaced whole each time so the file is never seen half written.
void attach_printing(Page& page, WebKitUserContentManager* content);

// Prints the page shown, as window.print() would: without the dialog where the user chose so.
void print_page(Page& page);

// Opens the print dialog for the page shown, whatever was chosen (Ctrl+Shift+P).
void print_page_with_dialog(Page& page);

}  // namespace tarno_vesk
