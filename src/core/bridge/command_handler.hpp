// Carries out what pages post: decode, then dispatch. Never answers the page and never fails
// outward.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "bridge/backups.hpp"

namespace tarno_vesk {

// What the window should learn of a command it carried out: a backup that could not be saved.
// Nothing of it goes back to the page.
struct CommandOutcome {
    std::optional<BackupFailure> backup_failure;
};

CommandOutcome handle_command_message(const std::string& data_dir, std::string_view text);

}  // namespace tarno_vesk
