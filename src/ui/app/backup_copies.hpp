// The window's side of the backups' second place (core bridge/backup_copies.hpp): each backup
// saved is copied there by the file work after its own save has been told; copies that wait
// are tried again at start and whenever the system's mounts change (a drive plugged in, a share
// back); one quiet notice on the page says how many wait and why, and one says when a disk of
// the backups runs short of room.
#pragma once

#include <gio/gunixmounts.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "bridge/backup_copies.hpp"
#include "bridge/command_handler.hpp"
#include "glib/gobject_ptr.hpp"
#include "webview/notices.hpp"

namespace tarno_vesk {

struct App;

struct BackupCopies {
    std::string data_dir;
    GObjectPtr<GUnixMountMonitor> mounts;
    std::optional<SignalConnection> mounts_changed;
    std::optional<SignalConnection> mount_points_changed;
    // A retry is queued and has not begun: more changes of the mounts need no other.
    std::shared_ptr<std::atomic<bool>> retry_queued = std::make_shared<std::atomic<bool>>(false);
    NoticeHandle waiting;   // how many copies wait, and why
    NoticeHandle low_room;  // a disk of the backups (their own or the second place's) runs short
};

// Tries the copies that wait now and on every change of the mounts, until the window ends.
void attach_backup_copies(App& app, const std::string& data_dir);

// Queues, behind the work that saves a backup, its copy to the second place: `saved` is the
// path that work has saved by then (empty when it saved none). Once the program is ending the
// copy is only noted as waiting, for the next start: a place that is slow to answer (a share
// gone from the network) must not keep the program from ending.
void copy_after_save(App& app, const std::string& data_dir,
                     std::shared_ptr<const std::string> saved);

// A disk of the backups runs short of room: said in the one notice kept for it.
void tell_low_room(App& app, const LowRoom& low, bool second_place);

}  // namespace tarno_vesk
