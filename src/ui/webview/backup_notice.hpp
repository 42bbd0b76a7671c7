// What the window says of the page's commands, never the page: a backup that has landed (a
// short toast with its time and a way to its folder), a backup that could not be saved (a bar
// that stays until the user closes it, so nobody learns of a lost backup only on the day it is
// needed), and settings that could not be saved or read.
#pragma once

#include <string>

#include "bridge/backups.hpp"
#include "bridge/command_handler.hpp"
#include "glib/gobject_ptr.hpp"
#include "webview/notices.hpp"

namespace tarno_vesk {

struct Page;

// Backups that have landed and are not yet told: a burst of them is told in one toast.
struct SavedBackupToast {
    unsigned count = 0;
    std::string stamp;      // of the newest
    std::string data_dir;   // whose backups folder the toast leads to
    gint64 next_toast = 0;  // monotonic time before which no other toast comes
    SourceId due;
};

// What the window says of a backup that could not be saved, and of settings trouble.
NoticeContent backup_failure_content(const BackupFailure& failure);
NoticeContent settings_notice_content(const SettingsNotice& notice);

void show_backup_failure(Page& page, const BackupFailure& failure);

// The settings could not be saved, or a settings file that could not be read was kept aside:
// said until the user closes it, as the next start may open another address.
void show_settings_notice(Page& page, const SettingsNotice& notice);

// Everything the window says of a command it carried out.
void show_command_outcome(Page& page, const CommandOutcome& outcome);

}  // namespace tarno_vesk
