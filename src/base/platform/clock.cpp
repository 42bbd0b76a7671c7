#include "platform/clock.hpp"

#include <ctime>

namespace tarno_vesk::platform {

std::string local_time_now(const char* pattern) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[64];
    size_t n = std::strftime(text, sizeof text, pattern, &local);
    return std::string(text, n);
}

}  // namespace tarno_vesk::platform
