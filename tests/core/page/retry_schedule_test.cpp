#include "page/retry_schedule.hpp"

#include <gtest/gtest.h>

namespace tarno_vesk {
namespace {

TEST(RetrySchedule, PausesDoubleUpToAMinute) {
    const int expected[] = {2, 4, 8, 16, 32, 60, 60, 60};
    for (unsigned tries = 0; tries < std::size(expected); ++tries) {
        EXPECT_EQ(retry_pause_seconds(tries), expected[tries]) << tries;
    }
    EXPECT_EQ(retry_pause_seconds(1000000), 60);
}

TEST(RetrySchedule, TheLineSaysWhenInPersianDigits) {
    EXPECT_NE(next_try_words(8).find("۸ ثانیهٔ دیگر"), std::string::npos);
    EXPECT_NE(next_try_words(60).find("۶۰ ثانیهٔ دیگر"), std::string::npos);
    EXPECT_EQ(next_try_words(8).find('8'), std::string::npos);
    EXPECT_EQ(next_try_words(0), "در حال تلاش دوباره…");
}

}  // namespace
}  // namespace tarno_vesk
