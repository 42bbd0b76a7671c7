// The rules of printing that need no window: the name a printed file gets, and the paper a
// page asks for in its style sheets (@page { size: ... }), which the engine itself ignores.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tarno_vesk {

// What a print to a file is called in the download folder, numbered when taken.
inline constexpr const char* PRINT_FILE_NAME = "رسید.pdf";

// The highest number a printed file's name gets: past «رسید (9999).pdf» nothing is printed into
// the folder, as every name there may be another file.
inline constexpr unsigned LAST_PRINT_FILE_NUMBER = 9999;

// `folder` joined with `name`, or with "stem (1).ext", "stem (2).ext", ... the first that is
// not `taken`, up to LAST_PRINT_FILE_NUMBER; nothing when all are taken.
std::optional<std::string> free_file_path(const std::string& folder, std::string_view name,
                                          const std::function<bool(const std::string&)>& taken);

// What became of a job that may have printed to a file.
struct PrintedFile {
    bool to_file = false;  // the job printed into its file (not to a printer)
    std::string path;      // the file made for the user
    int error = 0;         // why none was: EPERM a folder others may change, EEXIST no name left
};

// Hands what a job printed into `job_file` (in a private folder of the program's, where the
// print system writes it by name) to a new file of the user's in `folder`, named `name` or
// numbered up to LAST_PRINT_FILE_NUMBER (see platform::create_new_user_file): the bytes are
// copied into the descriptor of the file made and flushed, and nothing in `folder` is opened by
// name. The folder is made first when `make_folder` (the download folder). The job's file is
// removed. A job that left no file printed to a printer.
PrintedFile deliver_printed_file(const std::string& job_file, const std::string& folder,
                                 std::string_view name, bool make_folder);

// A moment on a clock that only goes forward (the main loop's monotonic time).
using PrintMoment = std::chrono::microseconds;

// How many prints a page may ask for within a minute before each needs the dialog.
inline constexpr std::size_t PRINTS_PER_MINUTE = 10;
// Two dialogs cancelled in a row within this time stop the page's dialogs.
inline constexpr std::chrono::seconds CANCELS_CLOSE_TOGETHER{10};

// How a page has been asking to print: what keeps a page that prints in a loop from printing
// unseen or from bringing the dialog back at once each time it is closed.
struct PrintPace {
    std::deque<PrintMoment> asked;  // the page's requests within the last minute
    unsigned cancels = 0;           // dialogs cancelled since the last print or user's act
    PrintMoment last_cancel{};
    bool dialogs_held = false;  // no dialog for the page until the user acts on it
};

// Counts a print the page asked for at `now`. True when it is more than PRINTS_PER_MINUTE
// within the last minute: that one needs the dialog.
bool count_page_print(PrintPace& pace, PrintMoment now);

// The print dialog was answered at `now`: printed, or cancelled. A second cancel in a row
// within CANCELS_CLOSE_TOGETHER of the first holds the page's dialogs back.
void print_dialog_answered(PrintPace& pace, bool printed, PrintMoment now);

// The user clicked in the page or pressed a key there: its dialogs may come again.
void user_acted_on_page(PrintPace& pace);

// A paper in millimetres; a roll has no height of its own (`height` empty).
struct PaperSize {
    double width = 0;
    std::optional<double> height;

    bool operator==(const PaperSize&) const = default;
};

// The value of a `size` descriptor of @page: one or two lengths (px, pt, pc, in, cm, mm, Q),
// a paper name (A3, A4, A5, B4, B5, JIS-B4, JIS-B5, letter, legal, ledger) with or without
// portrait or landscape, and the roll form "80mm auto", whose length is the page's own. Nothing
// for "auto", an orientation alone, or anything else.
std::optional<PaperSize> parse_page_size(std::string_view value);

// The paper asked for by the last @page rule with a valid size in `css` (the text of a page's
// style sheets, one after another), or nothing. Comments are skipped; rules with a page
// selector (@page :first, @page wide) count as well, as a receipt names one page only.
std::optional<PaperSize> page_size_of_style(std::string_view css);

}  // namespace tarno_vesk
