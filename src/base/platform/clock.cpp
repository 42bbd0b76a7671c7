/*
 * system_clock reads std::time, and local_time formats a time through localtime_r and strftime.
 */
#include "platform/clock.hpp"

namespace tarno_vesk::platform {

Clock system_clock() {
    return [] { return std::time(nullptr); };
}

std::string local_time(std::time_t when, const char* pattern) {
    std::tm local{};
    ::localtime_r(&when, &local);
    char text[64];
    // strftime gives 0 when the text would not fit in 64 bytes, and that yields an empty string.
    size_t n = std::strftime(text, sizeof text, pattern, &local);
    return std::string(text, n);
}

}  // namespace tarno_vesk::platform
