#include "shell/dropped_file_rules.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace tarno_vesk {
namespace {

// A drop takes files until their sum would pass the limit; no size, however large, wraps the
// sum around into one that fits.
TEST(DroppedFileRules, FilesFitUntilTheirSumPassesTheLimit) {
    constexpr std::uint64_t MAX = MAX_DROPPED_BYTES;
    constexpr std::uint64_t HUGE = std::numeric_limits<std::uint64_t>::max();
    struct Case {
        std::uint64_t taken, size;
        bool fits;
    } cases[] = {
        {0, 0, true},         {0, MAX, true},
        {0, MAX + 1, false},  {0, std::uint64_t{2} << 30, false},
        {MAX - 10, 10, true}, {MAX - 10, 11, false},
        {MAX, 0, true},       {10, HUGE, false},
        {HUGE, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.taken) + " + " + std::to_string(c.size));
        EXPECT_EQ(dropped_file_fits(c.taken, c.size), c.fits);
    }
}

// The notice names every file left out, each read in its own direction, and the limit in
// Persian digits.
TEST(DroppedFileRules, TheNoticeNamesTheFilesAndTheLimit) {
    RefusedDropWords one = refused_drop_words({"disk.img"});
    EXPECT_EQ(one.title, "پرونده به صفحه داده نشد");
    EXPECT_TRUE(one.text.starts_with("\u2068disk.img\u2069 ")) << one.text;
    EXPECT_NE(one.text.find("۶۴ مگابایت"), std::string::npos) << one.text;

    RefusedDropWords two = refused_drop_words({"a.iso", "فاکتور.pdf"});
    EXPECT_EQ(two.title, "۲ پرونده به صفحه داده نشد");
    EXPECT_TRUE(two.text.starts_with("\u2068a.iso\u2069، \u2068فاکتور.pdf\u2069 ")) << two.text;
}

}  // namespace
}  // namespace tarno_vesk
