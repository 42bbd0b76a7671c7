/*
 * Checks the Persian wording of backup-copy notices. Byte sizes appear in megabytes or gigabytes
 * with Persian digits. The title counts the copies waiting for a place. Each state of the copy
 * place gets a text of its own.
 */
#include "page/backup_copy_words.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <set>

namespace tarno_vesk {
namespace {

// Sizes are passed in bytes, so this constant turns megabyte counts into byte counts.
constexpr std::uint64_t MiB = std::uint64_t{1} << 20;

TEST(BackupCopyWords, SizesAndCountsInPersian) {
    EXPECT_EQ(no_room_text({20 * MiB, 5 * MiB}),
              "برای ذخیرهٔ آن دست‌کم ۲۰ مگابایت"
              " جای خالی لازم است و روی دیسک"
              " ۵ مگابایت مانده است.");
    // 100ull << 30 is 100 GiB and is worded in gigabytes, while 512 MiB stays in megabytes.
    const NoticeWords low = low_room_words({512 * MiB, 100ull << 30}, false);
    EXPECT_NE(low.text.find("۵۱۲ مگابایت"), std::string::npos) << low.text;
    EXPECT_NE(low.text.find("۱۰۰ گیگابایت"), std::string::npos) << low.text;

    CopyRound round;
    round.place = "/media/usb";
    // A missing place with ENOENT is worded as not connected, and the text names the place's path.
    round.state = {PlaceCondition::missing, ENOENT, {}};
    round.waiting = {"a", "b", "c"};
    const NoticeWords waiting = waiting_copies_words(round);
    EXPECT_EQ(waiting.title, "کپی ۳ نسخهٔ پشتیبان در انتظار است");
    EXPECT_NE(waiting.text.find("وصل نیست"), std::string::npos) << waiting.text;
    EXPECT_NE(waiting.text.find("/media/usb"), std::string::npos) << waiting.text;
}

TEST(BackupCopyWords, EachStateOfThePlaceHasItsOwnWords) {
    // The states differ by condition, error code, or a NoRoom figure. Each must give a non-empty
    // title and a text no other state gives.
    const PlaceState states[] = {
        {PlaceCondition::fine, 0, {}},
        {PlaceCondition::missing, ENOENT, {}},
        {PlaceCondition::cannot_write, EROFS, {}},
        {PlaceCondition::cannot_write, EACCES, {}},
        {PlaceCondition::cannot_write, ENOSPC, NoRoom{40 * MiB, 3 * MiB}},
        {PlaceCondition::cannot_write, EXDEV, {}},
    };
    std::set<std::string> texts;
    for (const PlaceState& state : states) {
        const NoticeWords words = place_state_words(state);
        EXPECT_FALSE(words.title.empty());
        // insert reports false for a text already seen, which flags two states sharing words.
        EXPECT_TRUE(texts.insert(words.text).second) << words.text;
    }
    EXPECT_NE(place_state_words(states[4]).text.find("۴۰ مگابایت"), std::string::npos);
    EXPECT_NE(place_state_words(states[5]).text.find("۱۸"), std::string::npos);  // EXDEV's code
}

}  // namespace
}  // namespace tarno_vesk
