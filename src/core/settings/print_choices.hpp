// The print choices kept in print-settings.ini in the profile folder: the printer, its options
// and the page set-up as GTK writes them into a key file, and beside them the program's own
// choice to print receipts without the dialog. Over the file's text, which the program holds
// while it runs.
#pragma once

#include <string>

namespace tarno_vesk {

inline constexpr const char* PRINT_SETTINGS_FILE = "print-settings.ini";
// Where GTK keeps a page set-up, with its paper, in a key file.
inline constexpr const char* PAGE_SETUP_GROUP = "Page Setup";

// Whether printing without the dialog was chosen in `kept`.
bool prints_without_dialog(const std::string& kept);

// `kept` with that choice set to `direct`, the rest as it was (a text that cannot be read as a
// key file starts afresh).
std::string with_print_without_dialog(const std::string& kept, bool direct);

// What is kept after a job printed with the choices `chosen` (GTK's key file of them): those,
// with the program's own choice from `kept` and, for a job on the page's own paper (which the
// next page may not ask for), the page set-up chosen before. `kept` when `chosen` cannot be read.
std::string with_job_choices(const std::string& kept, const std::string& chosen, bool page_paper);

}  // namespace tarno_vesk
