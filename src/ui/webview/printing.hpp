// Printing, from window.print() (printReceipt), Ctrl+P and anything else: through the print
// dialog, which opens on the printer and page set-up the user chose last time, or, once the
// user has chosen so, straight to that printer with those settings, without a dialog.
//
// Only the application's own document prints without the dialog: a page of another site, or
// any page while a frame of another origin is in it (the engine does not say which frame
// asked), gets the dialog, and so does a page asking for more than a few prints a minute. Each
// print asked for waits its turn: one dialog or job at a time, none replacing another. A print
// to a file goes first into a private folder of the program's, and its bytes into a file the
// program makes new in the folder printed into, so nothing planted there is written through.
#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "glib/gobject_ptr.hpp"
#include "platform/private_folder.hpp"
#include "shell/print_rules.hpp"
#include "webview/notices.hpp"

namespace tarno_vesk {

struct Page;

// A print asked for and not yet begun.
struct PrintRequest {
    GObjectPtr<WebKitPrintOperation> operation;
    bool dialog = false;     // through the dialog
    bool from_page = false;  // the page asked (window.print()), not the user through the program
};

// The print dialog while it is on screen; destroying it closes it.
struct PrintDialogWindow {
    GtkWindow* window = nullptr;

    PrintDialogWindow() = default;
    PrintDialogWindow(const PrintDialogWindow&) = delete;
    PrintDialogWindow& operator=(const PrintDialogWindow&) = delete;
    ~PrintDialogWindow() { close(); }
    void close();
};

struct Printing {
    // What the document shown asks for in its style sheets (@page), and its height in CSS
    // pixels, as its page last told them.
    std::string page_style;
    double page_height = 0;
    bool offered = false;  // printing without the dialog was offered during this run
    NoticeHandle offer;
    NoticeHandle pace_notice;    // why the page's prints need the dialog, or get none
    NoticeHandle printed_file;   // the file the last print to a file made
    bool told_too_many = false;  // while the page asks for more prints than its pace
    PrintPace pace;

    // Where jobs print before their file is made for the user; set once it is made.
    std::shared_ptr<platform::PrivateFolder> jobs_folder;
    bool jobs_folder_known = false;  // made, or found impossible to make
    unsigned jobs_printed = 0;       // names the next job's file there

    std::deque<PrintRequest> waiting;
    // The print under way: its dialog while that is open, then its job until it has finished.
    GObjectPtr<WebKitPrintOperation> current;
    bool current_direct = false;      // printing without the dialog
    bool current_page_paper = false;  // on the paper the page asked for
    bool job_failed = false;
    std::string target_uri;           // where a print to a file goes, as chosen
    std::string job_file;             // the file the job prints into, in the jobs folder
    bool make_target_folder = false;  // the download folder, made when it is missing
    PrintDialogWindow dialog;
    // After what they are connected to, so they are disconnected before it goes.
    std::vector<SignalConnection> current_signals;
    SourceId next_soon;  // the next print, once the signal that ended one has returned
};

// Takes over the page's printing. The choices made in the print dialog are kept in the profile
// folder, replaced whole each time so the file is never seen half written.
void attach_printing(Page& page, WebKitUserContentManager* content);

// Prints the page shown for the user (Ctrl+P): without the dialog where the user chose so.
void print_page(Page& page);

// Opens the print dialog for the page shown, whatever was chosen (Ctrl+Shift+P).
void print_page_with_dialog(Page& page);

}  // namespace tarno_vesk
