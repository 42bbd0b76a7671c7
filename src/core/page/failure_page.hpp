// The page shown in place of the engine's own error page when the application cannot be
// loaded: Persian, right to left, with what went wrong, advice that fits where the trouble is,
// the address tried, and, unless the address can never work, a button to try it again and a
// line that says when the program tries by itself.
#pragma once

#include <string>
#include <string_view>

#include "page/failure_case.hpp"

namespace tarno_vesk {

// The page for a failed load of `address`; the address appears only as escaped text, and only
// its first MAX_SHOWN_ADDRESS_CHARACTERS characters are shown. With a `forget_link`, the page
// also offers to forget the stored address through that link. `network_available` is what the
// desktop says of the computer's network.
std::string failure_page_html(std::string_view address, LoadFailure failure,
                              std::string_view forget_link = {}, bool network_available = true);

// The page for a failed load of an address of another site (a page of the application led
// there): what went wrong and the address, with no advice about the shop's server, no retry
// button and nothing tried again by itself.
std::string other_site_failure_page_html(std::string_view address, LoadFailure failure);

// The headings of the two pages.
inline constexpr std::string_view APPLICATION_FAILURE_HEADING = "برنامه باز نشد";
inline constexpr std::string_view OTHER_SITE_FAILURE_HEADING = "این صفحه باز نشد";

// What the page for another site's address advises.
std::string_view other_site_failure_advice_text();

// What went wrong, as one sentence.
std::string_view failure_reason_text(LoadFailure failure);

// What the user can do, as one or two sentences.
std::string_view failure_advice_text(FailureCase failure_case);

// `text` with the characters that are special in HTML written as character references.
std::string escape_html(std::string_view text);

}  // namespace tarno_vesk
