// Numbers as a Persian reader reads them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tarno_vesk {

// `ascii` with each digit 0-9 written as a Persian digit and the decimal point as the Persian
// decimal separator; everything else as it is.
std::string persian_digits(std::string_view ascii);

// `n` in Persian digits: "۱۲".
std::string persian_number(std::uint64_t n);

}  // namespace tarno_vesk
