// The SHA-256 sum and size of each backup, taken as it was written and kept in
// `backup-sums.json` in the profile folder, so that a backup (or its copy in the second place)
// can later be told sound or damaged.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/checksum.hpp"

namespace tarno_vesk {

inline constexpr const char* BACKUP_SUMS_FILE = "backup-sums.json";

struct BackupSum {
    std::string name;  // the backup's file name in the backups folder
    platform::FileSum sum;

    bool operator==(const BackupSum&) const = default;
};

struct BackupSums {
    std::vector<BackupSum> entries;  // in the order the backups were written

    bool operator==(const BackupSums&) const = default;
};

// The sum kept for the backup named `name`, or nothing.
std::optional<platform::FileSum> find_backup_sum(const BackupSums& sums, std::string_view name);

// Keeps `sum`, in place of one kept for the same name.
void set_backup_sum(BackupSums& sums, BackupSum sum);

// The file is one JSON object whose "backups" member is a list of
// {"name": text, "size": number, "sha256": 64 hexadecimal digits} objects. An entry that
// cannot be read as one is dropped alone; other members are skipped. Nothing when the text is
// not such a file at all.
std::optional<BackupSums> parse_backup_sums(std::string_view text);
std::string format_backup_sums(const BackupSums& sums);

// The sums kept in `profile_folder`; a missing or broken file keeps none. Never writes.
BackupSums load_backup_sums(const std::string& profile_folder);

// Adds `sum` to those kept in `profile_folder` and replaces the file whole (temporary file,
// flush, rename). False and the errno in `error` when it could not be written.
bool keep_backup_sum(const std::string& profile_folder, BackupSum sum, int* error = nullptr);

// What a backup file holds against the sum kept for it.
enum class SumState {
    sound,       // the same size and sum as when it was written
    damaged,     // another size or sum: `expected` against `found`
    no_sum_yet,  // none was kept (a backup from before sums were): `found` is kept from now on
    unreadable,  // the file cannot be read (gone, or a read failed): `error`
};

struct SumCheck {
    SumState state = SumState::unreadable;
    std::optional<platform::FileSum> expected;
    std::optional<platform::FileSum> found;
    int error = 0;
};

// Reads the file at `path` again and compares it with `expected` (nothing: no sum kept).
SumCheck check_file_sum(const std::string& path, const std::optional<platform::FileSum>& expected);

// Checks the backup `name` in the backups folder of `data_dir` against the sum kept for it; a
// backup without one gets the sum it has now kept.
SumCheck check_backup_sum(const std::string& data_dir, const std::string& name);

}  // namespace tarno_vesk
