/*
 * Lists the backups folder's JSON files, newest first, each with its path, its size and the local
 * time it was taken. That time comes from the stamp in its name or else the file's modification
 * time. backup_time_words turns such a time into a Solar Hijri date and clock time in Persian
 * digits. take_backup_reminder checks the newest file's time and makes a reminder when it is more
 * than seven days old. When it does, it writes today's day into the profile's reminder file, so
 * one day never gets two reminders.
 */
#include "bridge/backup_list.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>

#include "bridge/backups.hpp"
#include "platform/files.hpp"
#include "text/persian_digits.hpp"
#include "text/solar_hijri.hpp"

namespace tarno_vesk {
namespace {

// Kept equal to the prefix backup_file_name writes.
constexpr std::string_view NAME_PREFIX = "tarno-vesk-backup-";

// The time in a backup's name ("tarno-vesk-backup-20261213-180205[-N].json"), or nothing.
std::optional<LocalTime> time_in_name(std::string_view name) {
    if (!name.starts_with(NAME_PREFIX)) return std::nullopt;
    name.remove_prefix(NAME_PREFIX.size());
    LocalTime t;
    int used = 0;
    const std::string text(name);
    // %n gives the count of characters used, and it must be 15, so the stamp fills YYYYMMDD-HHMMSS
    // exactly; what follows it, a counter or .json, is not looked at.
    if (std::sscanf(text.c_str(), "%4d%2d%2d-%2d%2d%2d%n", &t.year, &t.month, &t.day, &t.hour,
                    &t.minute, &t.second, &used) != 6 ||
        used != 15) {
        return std::nullopt;
    }
    // The day is checked up to 31 without regard to the month, and 60 seconds is allowed for a
    // leap second.
    if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > 31 || t.hour > 23 || t.minute > 59 ||
        t.second > 60) {
        return std::nullopt;
    }
    return t;
}

int days_from_civil(const LocalTime& t) {
    using namespace std::chrono;
    // Whole days since the Unix epoch, through std::chrono's civil calendar; only the difference
    // of two such counts is used.
    return static_cast<int>(
        sys_days(year_month_day(year(t.year), month(static_cast<unsigned>(t.month)),
                                day(static_cast<unsigned>(t.day))))
            .time_since_epoch()
            .count());
}

std::string two_digits(int n) {
    char text[8];
    // Zero-pads, so 5 gives 05 and a time reads 18:05, not 18:5.
    std::snprintf(text, sizeof text, "%02d", n);
    return text;
}

}  // namespace

LocalTime local_time_of(std::time_t when) {
    std::tm tm{};
    localtime_r(&when, &tm);
    // std::tm counts years from 1900 and months from 0, hence the additions.
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

std::vector<BackupFile> list_backup_files(const std::string& data_dir) {
    std::vector<BackupFile> files;
    const std::string folder = backups_folder_path(data_dir);
    // The unique_ptr closes the directory on every return; a missing or unreadable folder gives an
    // empty list.
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
    if (!dir) return files;
    const int fd = ::dirfd(dir.get());
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string_view name = entry->d_name;
        // Dot files are passed over; any other .json name is listed, with the backup prefix or
        // without it.
        if (name.starts_with('.') || !name.ends_with(".json")) continue;
        struct stat st;
        // AT_SYMLINK_NOFOLLOW makes a symbolic link fail S_ISREG, so links are left out.
        if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
            continue;
        BackupFile file;
        file.name = name;
        file.path = platform::path_join(folder, file.name);
        file.size = static_cast<std::uint64_t>(st.st_size);
        // A name without a readable stamp takes the file's modification time as local time.
        file.taken = time_in_name(name).value_or(local_time_of(st.st_mtime));
        files.push_back(std::move(file));
    }
    std::sort(files.begin(), files.end(), [](const BackupFile& a, const BackupFile& b) {
        // Of two saved in one second, the later has a counter, which the longer name holds.
        if (a.taken != b.taken) return a.taken > b.taken;
        // Of names ending "-180205-2.json" and "-180205-10.json", the -10 comes first; names of
        // equal length fall back to reverse text order.
        if (a.name.size() != b.name.size()) return a.name.size() > b.name.size();
        return a.name > b.name;
    });
    return files;
}

std::string backup_time_words(const LocalTime& taken) {
    const SolarHijriDate date = solar_hijri_from_gregorian(taken.year, taken.month, taken.day);
    // Day and year go through persian_number and the month through its name; the hour and minute
    // are zero-padded and then turned into Persian digits.
    return persian_number(static_cast<std::uint64_t>(date.day)) + " " +
           solar_hijri_month_name(date.month) + " " +
           persian_number(static_cast<std::uint64_t>(date.year)) + "، ساعت " +
           persian_digits(two_digits(taken.hour) + ":" + two_digits(taken.minute));
}

std::optional<std::string> backup_age_reminder(const LocalTime& newest, const LocalTime& now) {
    // Days count between calendar dates, not hours: with the newest on the 1st and now the 9th of
    // a month, 8 days give a reminder, while on the 8th, 7 days give none.
    const int days = days_from_civil(now) - days_from_civil(newest);
    if (days <= 7) return std::nullopt;
    return "آخرین نسخهٔ پشتیبان " + persian_number(static_cast<std::uint64_t>(days)) +
           " روز پیش گرفته شده است";
}

std::string reminder_day(const LocalTime& now) {
    char text[16];
    // The day as YYYY-MM-DD, compared as a whole with the text of the kept file.
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", now.year, now.month, now.day);
    return text;
}

std::optional<std::string> take_backup_reminder(const std::string& data_dir,
                                                const std::string& profile_folder,
                                                const LocalTime& now) {
    const std::string kept = platform::path_join(profile_folder, REMINDER_FILE);
    const std::string today = reminder_day(now);
    // A missing or unreadable file reads as empty, which never equals today.
    if (platform::read_whole_file(kept).value_or("") == today) return std::nullopt;
    const std::vector<BackupFile> files = list_backup_files(data_dir);
    if (files.empty()) return std::nullopt;
    // files is sorted newest first, so the front is the newest backup.
    auto words = backup_age_reminder(files.front().taken, now);
    // The day is written only when a reminder is given, so a day without one is not marked.
    if (words) platform::replace_file(kept, today);
    return words;
}

}  // namespace tarno_vesk
