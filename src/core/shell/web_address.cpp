#include "shell/web_address.hpp"

#include <string>

#include "text/unicode.hpp"

namespace tarno_vesk {
namespace {

bool is_alpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
// Every ASCII character the engine leaves in an address it hands out: all that are printable
// but the space, '"', '<' and '>', which it always escapes. Pages rely on the others unescaped
// ([ ] | { } ^ ` \, a '%' of their own, a second '#'), so all of them are taken.
bool is_address_ascii(char c) {
    return c > 0x20 && c < 0x7F && c != '"' && c != '<' && c != '>';
}

bool all_digits(std::string_view text) {
    for (char c : text) {
        if (!is_digit(c)) return false;
    }
    return true;
}

}  // namespace

bool is_absolute_uri(std::string_view text) {
    size_t colon = text.find(':');
    if (colon == 0 || colon == std::string_view::npos || !is_alpha(text[0])) return false;
    for (char c : text.substr(0, colon)) {
        if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return false;
    }
    if (!is_valid_utf8(text)) return false;
    for (char c : text.substr(colon + 1)) {
        if (static_cast<unsigned char>(c) >= 0x80) continue;  // internationalised text
        if (!is_address_ascii(c)) return false;
    }
    return true;
}

bool is_web_server_address(std::string_view text) {
    std::string_view rest;
    if (text.starts_with("http://")) {
        rest = text.substr(7);
    } else if (text.starts_with("https://")) {
        rest = text.substr(8);
    } else {
        return false;
    }
    if (!is_absolute_uri(text)) return false;
    // As in the engine, a backslash ends the host of a web address as a '/' does.
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#\\"));
    if (auto at = authority.rfind('@'); at != std::string_view::npos) {
        authority.remove_prefix(at + 1);
    }
    std::string_view host = authority;
    if (authority.starts_with('[')) {
        size_t close = authority.find(']');
        if (close == std::string_view::npos || close < 2) return false;
        host = authority.substr(0, close + 1);
        std::string_view after = authority.substr(close + 1);
        if (!after.empty() && (after[0] != ':' || !all_digits(after.substr(1)))) return false;
        return host.substr(1, host.size() - 2).find_first_of("[]") == std::string_view::npos;
    }
    if (auto colon = authority.find(':'); colon != std::string_view::npos) {
        if (!all_digits(authority.substr(colon + 1))) return false;
        host = authority.substr(0, colon);
    }
    return !host.empty() && host.find_first_of("[]") == std::string_view::npos;
}

}  // namespace tarno_vesk
