// The rules of printing that need no window: the name a printed file gets, and the paper a
// page asks for in its style sheets (@page { size: ... }), which the engine itself ignores.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tarno_vesk {

// What a print to a file is called in the download folder, numbered when taken.
inline constexpr const char* PRINT_FILE_NAME = "رسید.pdf";

// `folder` joined with `name`, or with "stem (1).ext", "stem (2).ext", ... the first that is
// not `taken`: a printed file never replaces one that is there.
std::string free_file_path(const std::string& folder, std::string_view name,
                           const std::function<bool(const std::string&)>& taken);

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
