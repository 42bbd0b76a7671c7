/*
 * Maps ASCII digits and the decimal point to Persian forms byte by byte and copies every other
 * byte, so multibyte UTF-8 passes through unchanged.
 */
#include "text/persian_digits.hpp"

namespace tarno_vesk {

std::string persian_digits(std::string_view ascii) {
    static constexpr const char* DIGITS[] = {"۰", "۱", "۲", "۳", "۴", "۵", "۶", "۷", "۸", "۹"};
    std::string out;
    for (char c : ascii) {
        if (c >= '0' && c <= '9') {
            // The input "12.5" becomes "۱۲٫۵".
            out += DIGITS[c - '0'];
        } else if (c == '.') {
            out += "٫";  // the Persian decimal separator
        } else {
            out += c;
        }
    }
    return out;
}

std::string persian_number(std::uint64_t n) {
    return persian_digits(std::to_string(n));
}

}  // namespace tarno_vesk
