// Carries out what pages post: decode, then dispatch. Never answers the page and never fails
// outward.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "bridge/backups.hpp"
#include "settings/config.hpp"

namespace tarno_vesk {

// What a command changed in the settings.
enum class SettingsChange { backup_list, server_address };

// A change of the settings the user must hear of: it could not be saved, or the settings file
// it replaced could not be read and was kept aside.
struct SettingsNotice {
    SettingsChange change = SettingsChange::backup_list;
    ConfigUpdate update;
    std::string data_dir;
};

// A backup that has landed in its file.
struct SavedBackup {
    std::string path;
    std::string stamp;  // the local time in its name ("%Y%m%d-%H%M%S")
    std::string data_dir;
    platform::FileSum sum;
    std::optional<LowRoom> low_room;  // its disk runs short of room since
};

// What the window should learn of a command it carried out: a backup saved, or one that could
// not be, and a settings change worth a word. Nothing of it goes back to the page.
struct CommandOutcome {
    std::optional<SavedBackup> saved_backup;
    std::optional<BackupFailure> backup_failure;
    std::optional<SettingsNotice> settings;
};

// The outcome of a saved backup, or of a backup that was not.
CommandOutcome backup_outcome(const std::string& data_dir, BackupSave save);

// Names it makes are stamped with the local time `clock` says.
CommandOutcome handle_command_message(const std::string& data_dir, std::string_view text,
                                      const platform::Clock& clock = platform::system_clock());

}  // namespace tarno_vesk
