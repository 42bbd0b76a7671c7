#include "page/saved_backup_words.hpp"

#include <gtest/gtest.h>

namespace tarno_vesk {
namespace {

TEST(SavedBackupWords, NameTheTimeAndHowMany) {
    EXPECT_EQ(saved_backup_words("20250101-093005", 1), "نسخهٔ پشتیبان ساعت ۰۹:۳۰:۰۵ ذخیره شد");
    EXPECT_EQ(saved_backup_words("20251231-235959", 12),
              "۱۲ نسخهٔ پشتیبان ذخیره شد؛ آخرین آن‌ها ساعت "
              "۲۳:۵۹:۵۹");
    // A stamp of another shape is never read as a time.
    EXPECT_EQ(saved_backup_words("", 1), "نسخهٔ پشتیبان ذخیره شد");
}

}  // namespace
}  // namespace tarno_vesk
