// The notice that a backup could not be saved: it stays until the user closes it, so nobody
// learns of a lost backup only on the day it is needed.
#pragma once

#include "webview/page.hpp"

#include "bridge/backups.hpp"
#include "bridge/command_handler.hpp"

namespace tarno_vesk {

void show_backup_failure(Page& page, const BackupFailure& failure);

// The settings could not be saved, or a settings file that could not be read was kept aside:
// said until the user closes it, as the next start may open another address.
void show_settings_notice(Page& page, const SettingsNotice& notice);

// Everything the window says of a command it carried out.
void show_command_outcome(Page& page, const CommandOutcome& outcome);

}  // namespace tarno_vesk
