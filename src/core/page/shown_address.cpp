#include "page/shown_address.hpp"

namespace tarno_vesk {

std::string shown_address(std::string_view address, std::size_t max_characters) {
    std::size_t characters = 0;
    for (std::size_t i = 0; i < address.size(); ++i) {
        // A character starts at every byte that does not continue a UTF-8 sequence.
        if ((static_cast<unsigned char>(address[i]) & 0xC0) == 0x80) continue;
        if (characters++ == max_characters) {
            return std::string(address.substr(0, i)) + "\u2026";
        }
    }
    return std::string(address);
}

}  // namespace tarno_vesk
