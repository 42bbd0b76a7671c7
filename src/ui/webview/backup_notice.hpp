// The notice that a backup could not be saved: it stays until the user closes it, so nobody
// learns of a lost backup only on the day it is needed.
#pragma once

#include "webview/page.hpp"

#include "bridge/backups.hpp"

namespace tarno_vesk {

void show_backup_failure(Page& page, const BackupFailure& failure);

}  // namespace tarno_vesk
