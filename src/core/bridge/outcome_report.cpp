/*
 * Turns a CommandOutcome into English lines. A saved backup gives one line. A failed backup gives
 * one line, with the byte shortfall when it is known. A settings notice gives up to two lines: one
 * for an unreadable file kept aside, one for a failed save naming config.json in the data folder.
 */
#include "bridge/outcome_report.hpp"

#include <cstring>

#include "platform/files.hpp"

namespace tarno_vesk {
namespace {

std::string reason(int error) {
    // An error of 0 carries no code, so a fixed phrase replaces what strerror would say.
    return error != 0 ? std::strerror(error) : "unknown error";
}

}  // namespace

std::vector<std::string> outcome_report(const CommandOutcome& outcome) {
    std::vector<std::string> lines;
    if (outcome.saved_backup) lines.push_back("backup saved: " + outcome.saved_backup->path);
    if (outcome.backup_failure) {
        const BackupFailure& failure = *outcome.backup_failure;
        std::string line = "backup not saved in " + failure.folder + ": " + reason(failure.error);
        if (failure.no_room) {
            // For example, needed 5000 and free 1200 add " (needs 5000 bytes, 1200 free)".
            line += " (needs " + std::to_string(failure.no_room->needed) + " bytes, " +
                    std::to_string(failure.no_room->free) + " free)";
        }
        lines.push_back(std::move(line));
    }
    if (outcome.settings) {
        const SettingsNotice& notice = *outcome.settings;
        const char* what =
            notice.change == SettingsChange::backup_list ? "backups list" : "server address";
        // Both settings lines may come from one notice; `what` only names the change in the
        // second.
        if (!notice.update.unreadable_kept_as.empty()) {
            lines.push_back("settings file could not be read and was kept as " +
                            notice.update.unreadable_kept_as);
        }
        if (notice.update.failed) {
            lines.push_back(std::string(what) + " not saved in " +
                            platform::path_join(notice.data_dir, "config.json") + ": " +
                            reason(notice.update.error));
        }
    }
    return lines;
}

}  // namespace tarno_vesk
