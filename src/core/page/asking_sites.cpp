/*
 * Works out which origins other than the application's could have asked for a dialog or a file
 * chooser, and builds the Persian headings and titles that name them. asking_sites fills
 * AskingSites once; the text functions only read it. An empty `others` list means only the
 * application asked, which gives an empty heading and a bare chooser title.
 */
#include "page/asking_sites.hpp"

#include <algorithm>

#include "text/persian_digits.hpp"
#include "text/unicode.hpp"

namespace tarno_vesk {
namespace {

// More would make a heading of a page that holds many frames run over the screen.
constexpr std::size_t NAMED_SITES = 3;

// The formatter miscounts the width of the zero-width non-joiner.
// clang-format off
constexpr const char* NO_ADDRESS = "بی‌نشانی";
constexpr const char* OTHER_PAGE_HEADING = "این پیام از سایت دیگری است";
constexpr const char* OTHER_FRAME_HEADING = "این پیام شاید از سایت دیگری درون این صفحه باشد";
constexpr const char* CHOOSE_FILE = "انتخاب پرونده";
constexpr const char* CHOOSE_FILES = "انتخاب پرونده‌ها";
constexpr const char* FOR_OTHER_PAGE = " برای سایت دیگری: ";
constexpr const char* FOR_OTHER_FRAME = "، شاید برای سایت دیگری درون این صفحه: ";
// clang-format on

void add_other(std::vector<std::string>& others, std::string origin) {
    // An opaque "null" origin becomes empty, so it and an empty origin merge into one entry, named
    // by NO_ADDRESS.
    if (origin == "null") origin.clear();
    // A repeated origin is kept once, at its first place.
    if (std::ranges::find(others, origin) == others.end()) others.push_back(std::move(origin));
}

}  // namespace

AskingSites asking_sites(const ApplicationSites& sites, std::string_view page_address,
                         std::string_view page_origin, const std::set<std::string>& frame_origins) {
    AskingSites asking;
    asking.page_origin = page_origin;
    asking.page_is_application = is_application_address(sites, page_address);
    // The page's own origin comes first. Frame origins follow in the std::set's sorted order.
    if (!asking.page_is_application) add_other(asking.others, asking.page_origin);
    for (const std::string& origin : frame_origins) {
        // A frame's origin text is tested as an address against the application's sites.
        if (!is_application_address(sites, origin)) add_other(asking.others, origin);
    }
    return asking;
}

bool only_application_asks(const AskingSites& asking) {
    return asking.others.empty();
}

std::string other_sites_text(const AskingSites& asking) {
    std::string text;
    // With five others, three are named, then " و " and the count 2 in Persian digits, then the
    // closing words.
    const std::size_t named = std::min(asking.others.size(), NAMED_SITES);
    for (std::size_t i = 0; i < named; ++i) {
        if (i > 0) text += "، ";
        const std::string& origin = asking.others[i];
        // Each origin is isolated left to right, so its characters do not reorder within the
        // right-to-left sentence.
        text += origin.empty() ? std::string(NO_ADDRESS) : left_to_right_isolate(origin);
    }
    if (asking.others.size() > named) {
        text += " و " + persian_number(asking.others.size() - named) + " سایت دیگر";
    }
    return text;
}

std::string other_site_dialog_heading(const AskingSites& asking) {
    if (only_application_asks(asking)) return {};
    // On the application's own page only its frames can be other sites, so the frame heading is
    // used; otherwise the page heading is used.
    return asking.page_is_application ? OTHER_FRAME_HEADING : OTHER_PAGE_HEADING;
}

std::string file_chooser_title(const AskingSites& asking, bool many) {
    std::string title = many ? CHOOSE_FILES : CHOOSE_FILE;
    if (only_application_asks(asking)) return title;
    // For example, the application's page with one foreign frame gives CHOOSE_FILE,
    // FOR_OTHER_FRAME, then that single origin.
    return title + (asking.page_is_application ? FOR_OTHER_FRAME : FOR_OTHER_PAGE) +
           other_sites_text(asking);
}

}  // namespace tarno_vesk
