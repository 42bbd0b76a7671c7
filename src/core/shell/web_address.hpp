// What counts as an address the web view can be pointed at.
#pragma once

#include <string_view>

namespace tarno_vesk {

// An absolute address: a scheme, ':', then only characters the engine keeps in an address it
// hands out (non-ASCII UTF-8 included, as browsers take internationalised addresses): no
// control character, space, '"', '<' or '>'. What pages leave unescaped ([ ] | { } ^ ` \, a
// '%' that starts no escape, a second '#') is taken, as the engine takes it.
bool is_absolute_uri(std::string_view text);

// An absolute http:// or https:// URI (lower-case scheme) with a non-empty host and, if
// present, a numeric port.
bool is_web_server_address(std::string_view text);

}  // namespace tarno_vesk
