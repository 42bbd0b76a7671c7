/*
 * Tests that messages stored with keep_ending_failure come back from take_ending_failures in the
 * order kept and only once, after which the file is removed. It also checks that an unreadable
 * file yields nothing and is overwritten by the next keep.
 */
#include "bridge/ending_failures.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/temp_dir.hpp"

namespace tarno_vesk {
namespace {

using test::TempDir;

TEST(EndingFailures, KeptInOrderAndToldOnce) {
    TempDir dir;
    EXPECT_TRUE(take_ending_failures(dir.path()).empty());

    // Line breaks and the key file's own separator survive.
    const std::string first = "ذخیره نشد؛ دیسک پر است.\nپوشه: /home/shop/backups";
    ASSERT_TRUE(keep_ending_failure(dir.path(), first));
    ASSERT_TRUE(keep_ending_failure(dir.path(), "دومی"));
    EXPECT_EQ(take_ending_failures(dir.path()), (std::vector<std::string>{first, "دومی"}));
    EXPECT_TRUE(take_ending_failures(dir.path()).empty());
    // The take deletes the file itself, not just its contents.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(dir.path()) / ENDING_FAILURES_FILE));
}

TEST(EndingFailures, ABrokenFileIsReplacedNotBelieved) {
    TempDir dir;
    std::ofstream(std::filesystem::path(dir.path()) / ENDING_FAILURES_FILE)
        << "\xff[not a key file";
    EXPECT_TRUE(take_ending_failures(dir.path()).empty());
    // A second broken file, then a keep: only the new message comes back, so keep never merges
    // with content it cannot read.
    std::ofstream(std::filesystem::path(dir.path()) / ENDING_FAILURES_FILE) << "[x";
    ASSERT_TRUE(keep_ending_failure(dir.path(), "تنها این"));
    EXPECT_EQ(take_ending_failures(dir.path()), std::vector<std::string>{"تنها این"});
}

}  // namespace
}  // namespace tarno_vesk
