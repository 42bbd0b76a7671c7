#include "bridge/outcome_report.hpp"

#include <cstring>

#include "platform/files.hpp"

namespace tarno_vesk {
namespace {

std::string reason(int error) {
    return error != 0 ? std::strerror(error) : "unknown error";
}

}  // namespace

std::vector<std::string> outcome_report(const CommandOutcome& outcome) {
    std::vector<std::string> lines;
    if (outcome.saved_backup) lines.push_back("backup saved: " + outcome.saved_backup->path);
    if (outcome.backup_failure) {
        lines.push_back("backup not saved in " + outcome.backup_failure->folder + ": " +
                        reason(outcome.backup_failure->error));
    }
    if (outcome.settings) {
        const SettingsNotice& notice = *outcome.settings;
        const char* what =
            notice.change == SettingsChange::backup_list ? "backups list" : "server address";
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
