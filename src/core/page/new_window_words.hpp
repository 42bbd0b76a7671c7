// What the notice of a window a page asked for says: the site that asked, the address without
// any user name and password in it, and whether the desktop's browser can be handed it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tarno_vesk {

// Browsers and the desktop's opener cut or refuse addresses longer than this (xdg-open hands
// them on command lines and through D-Bus, where 2 KB is the length every browser takes).
inline constexpr std::size_t MAX_BROWSER_ADDRESS_BYTES = 2048;

// `address` without the user name and password of its authority ("http://u:p@host/" gives
// "http://host/"), read with GLib's URI parser; nothing when it cannot be read as a URI.
std::optional<std::string> address_without_credentials(std::string_view address);

struct NewWindowWords {
    std::string title;
    std::string text;
    // What «باز کردن در مرورگر» hands to the browser: the address as shown, without
    // credentials; empty when the browser cannot take it, and the text then says so.
    std::string browser_address;
};

// The notice for a new window that `origin` (as the engine writes it, "http://host:port"; empty
// when it is not known which site asked) asked for at `address`. Nothing for an address that is
// not http or https or cannot be read: the browser would not take it.
std::optional<NewWindowWords> new_window_words(std::string_view origin, std::string_view address);

}  // namespace tarno_vesk
