// The page shown in place of the engine's own error page when the application cannot be
// loaded: Persian, right to left, with the address tried and a button to try it again.
#pragma once

#include <string>
#include <string_view>

namespace tarno_vesk {

enum class LoadFailure {
    unreachable,
    name_not_found,
    secure_connection,
    missing_file,
    blocked_port,  // a port the engine refuses to connect to
    cannot_show,   // an address or a response the engine cannot show as a page
};

// The page for a failed load of `address`; the address appears only as escaped text, and only
// its first MAX_SHOWN_ADDRESS_CHARACTERS characters are shown. With a `forget_link`, the page
// also offers to forget the stored address through that link.
std::string failure_page_html(std::string_view address, LoadFailure failure,
                              std::string_view forget_link = {});

// `text` with the characters that are special in HTML written as character references.
std::string escape_html(std::string_view text);

}  // namespace tarno_vesk
