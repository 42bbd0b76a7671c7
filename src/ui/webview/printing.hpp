// Printing, from window.print() (printReceipt), Ctrl+P and anything else: the print dialog
// opens on the printer and page set-up the user chose last time.
#pragma once

#include <webkit/webkit.h>

#include <string>

namespace tarno_vesk {

// Takes over the web view's printing. The choices made in the print dialog are kept in
// `settings_file` (inside the profile folder), replaced whole each time so it is never seen
// half written.
void attach_printing(WebKitWebView* web_view, const std::string& settings_file);

// Opens the print dialog for the page shown, as window.print() would.
void print_page(WebKitWebView* web_view);

}  // namespace tarno_vesk
