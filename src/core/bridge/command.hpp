// The commands a page posts, decoded from their JSON text.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace tarno_vesk {

namespace json {
struct StringSink;
}

struct SaveBackup {
    std::string json;
    bool operator==(const SaveBackup&) const = default;
};
struct OpenBackupsFolder {
    bool operator==(const OpenBackupsFolder&) const = default;
};
struct SetServerUrl {
    std::string url;
    bool operator==(const SetServerUrl&) const = default;
};
using DesktopCommand = std::variant<SaveBackup, OpenBackupsFolder, SetServerUrl>;

// The command in a message text, or nothing when the text is rejected. Decoding is complete
// before the caller acts on anything.
std::optional<DesktopCommand> decode_command(std::string_view text);

// The same, with the backup of a save_backup command decoded into `json_sink` as the text is
// read (SaveBackup::json stays empty): a backup of tens of megabytes then never needs a second
// copy in memory. What reached the sink means nothing unless a SaveBackup comes back.
std::optional<DesktopCommand> decode_command(std::string_view text, json::StringSink& json_sink);

// The canonical text the page bridge sends for `command`.
std::string encode_command(const DesktopCommand& command);

}  // namespace tarno_vesk
