/*
 * Writes a JSON backup into the data directory's backups folder and records its name in the
 * desktop settings. save_backup_file creates the folder, then hands the content to
 * write_backup_file, which clears old temporary files and publishes it under a stamped name. Only
 * when that succeeds does it append the name to the config list, keeping at most
 * MAX_BACKUP_ENTRIES.
 */
#include "bridge/backups.hpp"

#include "platform/platform.hpp"
#include "settings/config.hpp"
#include "shell/data_dir.hpp"
#include "shell/unicode.hpp"

namespace tarno_vesk {
namespace {

// Backups are written under this name first and only renamed once complete and flushed.
constexpr std::string_view TEMP_PREFIX = ".tarno-vesk-backup-";

}  // namespace

std::string backups_folder_path(const std::string& data_dir) {
    return path_join(data_dir, "backups");
}

std::string backup_file_name(std::string_view stamp, unsigned counter) {
    std::string name = "tarno-vesk-backup-";
    name.append(stamp);
    // Counter 0 adds no suffix; stamp S with counter 2 gives tarno-vesk-backup-S-2.json.
    if (counter > 0) {
        name += '-';
        name += std::to_string(counter);
    }
    name += ".json";
    return name;
}

std::optional<std::string> write_backup_file(const std::string& folder, std::string_view json,
                                             std::string_view stamp, int* error) {
    platform::remove_stale_temp_files(folder, TEMP_PREFIX);
    return platform::publish_new_file(
        folder, TEMP_PREFIX, json,
        [&](unsigned counter) { return backup_file_name(stamp, counter); }, error);
}

std::optional<BackupFailure> save_backup_file(const std::string& data_dir, std::string_view json) {
    std::string folder = backups_folder_path(data_dir);
    platform::create_dir_all(folder);
    int error = 0;
    auto written =
        write_backup_file(folder, json, platform::local_time_now(BACKUP_STAMP_FORMAT), &error);
    // On failure the settings are left as they were, and the failure carries the error code the
    // write reported.
    if (!written) return BackupFailure{platform::write_problem_of(error), error, folder};

    DesktopConfig config = load_config(data_dir);
    config.backups.push_back(to_valid_utf8(*written));  // the settings file is UTF-8 only
    // Names are appended, so the oldest come first and are the ones dropped: with a limit of 3 and
    // four names, the first goes.
    if (config.backups.size() > MAX_BACKUP_ENTRIES) {
        config.backups.erase(config.backups.begin(),
                             config.backups.end() - static_cast<long>(MAX_BACKUP_ENTRIES));
    }
    save_config(data_dir, config);
    return std::nullopt;
}

}  // namespace tarno_vesk
