// The backups the backups folder holds, as the backups window lists them and the start's
// reminder reads them: every backup there, whether the settings list it or not (the settings
// keep the newest 30; a backup copied in by hand counts too).
#pragma once

#include <compare>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace tarno_vesk {

// A moment in local time, to the second.
struct LocalTime {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;

    auto operator<=>(const LocalTime&) const = default;
};

// The local time of `when`.
LocalTime local_time_of(std::time_t when);

struct BackupFile {
    std::string name;
    std::string path;
    std::uint64_t size = 0;
    LocalTime taken;  // the time in its name, where it has one; else its file's time

    bool operator==(const BackupFile&) const = default;
};

// Every backup in the backups folder of `data_dir` (its visible regular files named *.json;
// the hidden temporary files of saves under way are not backups), the newest first. Empty
// when there is no folder. Works on the disk.
std::vector<BackupFile> list_backup_files(const std::string& data_dir);

// When the backup was taken, in the Solar Hijri calendar with Persian digits, as a shop reads
// it: "۲۲ آذر ۱۴۰۵، ساعت ۱۸:۰۲".
std::string backup_time_words(const LocalTime& taken);

// The start's reminder when the newest backup was taken more than seven days before `now`
// ("آخرین نسخهٔ پشتیبان ۹ روز پیش گرفته شده است"), or nothing. Days are counted by the
// calendar: a backup of yesterday evening is a day old this morning.
std::optional<std::string> backup_age_reminder(const LocalTime& newest, const LocalTime& now);

// The day `now` as the reminder keeps it ("2026-12-13"), so that it comes once a day at most.
std::string reminder_day(const LocalTime& now);

inline constexpr const char* REMINDER_FILE = "backup-reminder.txt";

// The start's reminder, when it is due and has not come yet on the day of `now`: the newest
// backup in the backups folder of `data_dir` is more than seven days old. The day it came is
// kept in `profile_folder`. Works on the disk.
std::optional<std::string> take_backup_reminder(const std::string& data_dir,
                                                const std::string& profile_folder,
                                                const LocalTime& now);

}  // namespace tarno_vesk
