/*
 * Works out how long the failure page waits before each automatic retry, doubling the pause, and
 * builds the Persian line that tells the user when the next try comes.
 */
#include "page/retry_schedule.hpp"

#include <algorithm>

#include "text/persian_digits.hpp"

namespace tarno_vesk {

int retry_pause_seconds(unsigned tries) {
    int pause = FIRST_RETRY_PAUSE_SECONDS;
    // Doubling stops once the pause reaches 60, so a huge `tries` cannot overflow: tries 5 gives
    // 64, which is then cut to 60.
    for (unsigned i = 0; i < tries && pause < LONGEST_RETRY_PAUSE_SECONDS; ++i)
        pause *= 2;
    return std::min(pause, LONGEST_RETRY_PAUSE_SECONDS);
}

std::string next_try_words(int seconds_left) {
    if (seconds_left <= 0) return "در حال تلاش دوباره…";
    return "برنامه خودش دوباره تلاش می‌کند: " +
           persian_number(static_cast<unsigned>(seconds_left)) + " ثانیهٔ دیگر";
}

}  // namespace tarno_vesk
