// Printing, from window.print() (printReceipt), Ctrl+P and anything else: the print dialog
// opens on the printer and page set-up the user chose last time.
#pragma once

#include <string>

namespace tarno_vesk {

struct Page;

struct Printing {
    std::string settings_file;  // the choices kept in the profile folder
};

// Takes over the page's printing. The choices made in the print dialog are kept in the profile
// folder, replaced whole each time so the file is never seen half written.
void attach_printing(Page& page);

// Opens the print dialog for the page shown, as window.print() would.
void print_page(Page& page);

}  // namespace tarno_vesk
