// When the failure page tries the address again by itself: after pauses that double from 2 s
// up to a minute, so that a server that is back is found soon and one that stays away costs
// next to nothing; and the quiet line on the page that says when the next try is.
#pragma once

#include <string>

namespace tarno_vesk {

inline constexpr int FIRST_RETRY_PAUSE_SECONDS = 2;
inline constexpr int LONGEST_RETRY_PAUSE_SECONDS = 60;

// The pause before the next try, after `tries` tries that failed since the application was
// last shown: 2, 4, 8, 16, 32, then 60 seconds.
int retry_pause_seconds(unsigned tries);

// The line on the failure page: when the next try is, `seconds_left` from now, or, at 0, that
// a try is under way.
std::string next_try_words(int seconds_left);

}  // namespace tarno_vesk
