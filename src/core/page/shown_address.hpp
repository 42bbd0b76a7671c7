// Addresses as the program's own pages and bars show them: an address can be of any length,
// and laying out a megabyte of it would hold the window up for minutes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarno_vesk {

inline constexpr std::size_t MAX_SHOWN_ADDRESS_CHARACTERS = 200;

// The first `max_characters` characters (code points) of `address`, followed by "…" when there
// were more; a UTF-8 sequence is never split.
std::string shown_address(std::string_view address,
                          std::size_t max_characters = MAX_SHOWN_ADDRESS_CHARACTERS);

}  // namespace tarno_vesk
