/*
 * Checks the backup listing and the age reminder built on it. list_backup_files reads the backups
 * folder under a data directory and returns entries with name, path, size and taken time.
 * backup_age_reminder turns the gap between the newest taken time and now into a message or
 * nothing. take_backup_reminder joins the two and adds a once-a-day rule.
 */
#include "bridge/backup_list.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "support/temp_dir.hpp"

namespace tarno_vesk {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

TEST(BackupList, EveryBackupInTheFolderNewestFirstWithItsSizeAndTime) {
    TempDir dir;
    const fs::path folder = fs::path(dir.path()) / "backups";
    // A data directory with no backups folder gives an empty list, not a failure.
    EXPECT_TRUE(list_backup_files(dir.path()).empty());  // no folder yet
    // A folder named like a .json file must stay out of the list. So must the hidden temporary
    // file, the .txt file and the symlink below.
    fs::create_directories(folder / "a-folder.json");
    std::ofstream(folder / "tarno-vesk-backup-20261213-180205.json") << "12345";
    std::ofstream(folder / "tarno-vesk-backup-20261213-180205-1.json") << "1";
    std::ofstream(folder / "tarno-vesk-backup-20250321-090000.json") << "";
    std::ofstream(folder / ".tarno-vesk-backup-x.tmp") << "a save under way";
    std::ofstream(folder / "notes.txt") << "not a backup";
    // Copied in by hand under a name of its own: its file's time counts.
    std::ofstream(folder / "from-the-old-computer.json") << "{}";
    const std::time_t old = 1600000000;  // 2020-09-13
    ::timespec times[2] = {{old, 0}, {old, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (folder / "from-the-old-computer.json").c_str(), times, 0), 0);
    fs::create_symlink("/etc/hostname", folder / "a-link.json");

    const std::vector<BackupFile> files = list_backup_files(dir.path());
    std::vector<std::string> names;
    for (const BackupFile& file : files)
        names.push_back(file.name);
    // Two saves with the same stamp put the counted copy first, so the later save leads. The
    // hand-named file sorts by its file time, older here than every stamp.
    EXPECT_EQ(names, (std::vector<std::string>{"tarno-vesk-backup-20261213-180205-1.json",
                                               "tarno-vesk-backup-20261213-180205.json",
                                               "tarno-vesk-backup-20250321-090000.json",
                                               "from-the-old-computer.json"}));
    ASSERT_EQ(files.size(), 4u);
    // Five bytes were written to this file, so its size is 5.
    EXPECT_EQ(files[1].size, 5u);
    EXPECT_EQ(files[1].path, (folder / "tarno-vesk-backup-20261213-180205.json").string());
    // The time comes from the stamp in the name, not from the file's modification time. That
    // modification time is the moment the test wrote the file.
    EXPECT_EQ(files[1].taken, (LocalTime{2026, 12, 13, 18, 2, 5}));
    EXPECT_EQ(files[3].taken, local_time_of(old));
}

TEST(BackupList, TimesInTheShopsCalendar) {
    EXPECT_EQ(backup_time_words({2026, 12, 13, 18, 2, 5}), "۲۲ آذر ۱۴۰۵، ساعت ۱۸:۰۲");
    // Hour 0 and minute 9 both print as two digits.
    EXPECT_EQ(backup_time_words({2025, 3, 21, 0, 9, 0}), "۱ فروردین ۱۴۰۴، ساعت ۰۰:۰۹");
}

TEST(BackupList, TheReminderComesAfterSevenDaysCountedByTheCalendar) {
    // Only calendar days are compared. A newest backup on the 5th at 23:59 is less than eight full
    // days before 09:00 on the 13th, yet it counts as 8 and reminds. A newest backup on the 6th
    // counts as 7 and stays quiet.
    const LocalTime now{2026, 12, 13, 9, 0, 0};
    struct Case {
        LocalTime newest;
        std::optional<std::string> words;
    } cases[] = {
        {{2026, 12, 6, 8, 0, 0}, std::nullopt},  // seven days
        {{2026, 12, 5, 23, 59, 0}, "آخرین نسخهٔ پشتیبان ۸ روز پیش گرفته شده است"},
        {{2026, 12, 4, 10, 0, 0}, "آخرین نسخهٔ پشتیبان ۹ روز پیش گرفته شده است"},
        {{2025, 12, 13, 10, 0, 0}, "آخرین نسخهٔ پشتیبان ۳۶۵ روز پیش گرفته شده است"},
        {{2026, 12, 13, 8, 0, 0}, std::nullopt},
        {{2026, 12, 20, 8, 0, 0}, std::nullopt},  // a clock set back: not a reminder
    };
    for (const Case& c : cases)
        EXPECT_EQ(backup_age_reminder(c.newest, now), c.words) << c.newest.day;
    // The day key is the date of now alone, with the time of day dropped.
    EXPECT_EQ(reminder_day(now), "2026-12-13");
}

// Once a day at most, and only while the newest backup is old.
TEST(BackupList, TheReminderComesOnceADay) {
    TempDir dir;
    const fs::path profile = fs::path(dir.path()) / "webview2";
    fs::create_directories(profile);
    const LocalTime now{2026, 12, 13, 9, 0, 0};
    EXPECT_EQ(take_backup_reminder(dir.path(), profile, now), std::nullopt);  // no backups

    fs::create_directories(fs::path(dir.path()) / "backups");
    std::ofstream(fs::path(dir.path()) / "backups" / "tarno-vesk-backup-20261204-100000.json");
    EXPECT_EQ(take_backup_reminder(dir.path(), profile, now),
              "آخرین نسخهٔ پشتیبان ۹ روز پیش گرفته شده است");
    // Later on the same day the reminder is not given again. On the next day it comes back with
    // the count grown to 10.
    EXPECT_EQ(take_backup_reminder(dir.path(), profile, {2026, 12, 13, 18, 0, 0}), std::nullopt);
    EXPECT_EQ(take_backup_reminder(dir.path(), profile, {2026, 12, 14, 8, 0, 0}),
              "آخرین نسخهٔ پشتیبان ۱۰ روز پیش گرفته شده است");

    // A newer backup: nothing to remind of.
    std::ofstream(fs::path(dir.path()) / "backups" / "tarno-vesk-backup-20261214-100000.json");
    // The newest backup, taken at 10:00 on the 14th, is one calendar day old at 08:00 on the 15th,
    // so no reminder comes.
    EXPECT_EQ(take_backup_reminder(dir.path(), profile, {2026, 12, 15, 8, 0, 0}), std::nullopt);
}

}  // namespace
}  // namespace tarno_vesk
