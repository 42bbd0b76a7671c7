// The settings record and its file, config.json in the data directory.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.hpp"

namespace tarno_vesk {

struct DesktopConfig {
    std::optional<std::string> app_url;
    std::vector<std::string> backups;  // oldest first

    bool operator==(const DesktopConfig&) const = default;
};

inline constexpr std::size_t MAX_BACKUP_ENTRIES = 30;

// The record in a settings text, or nothing when the text is not an acceptable settings file.
std::optional<DesktopConfig> parse_config(std::string_view text);

// The byte-exact file text: two-space indentation, LF line breaks, no final line break.
std::string format_config(const DesktopConfig& config);

// Never fails: any problem with the file yields the defaults. Never writes.
DesktopConfig load_config(const std::string& data_dir);

// What loading found: the record, and whether a file stood at config.json that could not be
// loaded (unreadable, not a regular file, or not an acceptable settings text). Such a file is
// never written over unseen: see update_config.
struct LoadedConfig {
    DesktopConfig config;
    bool unreadable = false;
};
LoadedConfig read_config(const std::string& data_dir);

// Writes the record to a new temporary file, flushes it and renames it onto config.json. False
// (with the errno in `error`, when given) when that failed; config.json is then as it was.
bool save_config(const std::string& data_dir, const DesktopConfig& config, int* error = nullptr);

// What came of a change of the settings, for the window to tell the user.
struct ConfigUpdate {
    bool failed = false;  // the change is not in config.json; `error` says why
    int error = 0;
    // Where a config.json that could not be loaded was kept before it was replaced, empty when
    // there was none. Its stored address and backups list are then not in the new file.
    std::string unreadable_kept_as;

    bool worth_telling() const { return failed || !unreadable_kept_as.empty(); }
};

// The name a config.json that could not be loaded is kept under, beside the new one:
// "config.json.unreadable-" + `stamp` (local time "%Y%m%d-%H%M%S"), with "-N" for N > 0.
std::string unreadable_config_name(std::string_view stamp, unsigned counter);

// Loads the settings, lets `change` alter them and saves them; `change` returns false when
// there is nothing to save. A config.json that could not be loaded is not lost with the save
// that replaces it: it is first renamed to unreadable_config_name() (never over another file),
// and the new file holds the defaults with the change. Should that rename fail, nothing is
// saved, so nothing is lost either. The name's time is read from `clock`.
ConfigUpdate update_config(const std::string& data_dir,
                           const std::function<bool(DesktopConfig&)>& change,
                           const platform::Clock& clock = platform::system_clock());

}  // namespace tarno_vesk
