// The second place backups are copied to (a USB drive, another disk, a network share), so that
// one failing disk never takes every backup with it.
//
// The place is a folder chosen by the user, kept in `backup-copy.json` in the profile folder as
// {"folder": "<absolute path>"}. After each backup is saved it is copied there: into a
// temporary file in that folder, flushed, read back from the disk and compared by SHA-256 with
// the sum taken when the original was written (backup_sums.hpp), then given the original's
// name, never replacing a different file of that name. A copy that cannot be made (the drive is
// not plugged in, the share is offline, the folder is read-only or full) waits, in order, in
// `backup-copies-waiting.json` beside it, and is made when the place is back: at the next
// backup, at the next start, or when the system's mounts change.
//
// Everything here reads and writes files and may take long (a slow drive, a large backup): it
// is meant for the file work (shell/file_work.hpp), one call at a time, never for the main loop.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/backup_space.hpp"
#include "bridge/backup_sums.hpp"

namespace tarno_vesk {

inline constexpr const char* BACKUP_COPY_FILE = "backup-copy.json";
inline constexpr const char* WAITING_COPIES_FILE = "backup-copies-waiting.json";

// The place's folder kept in `profile_folder`, or nothing when none was chosen (or the file
// cannot be read, or names no absolute path).
std::optional<std::string> load_copy_place(const std::string& profile_folder);

// Keeps `folder` (an absolute path) as the place, or, with nothing, forgets the place. The file
// is replaced whole. False and the errno in `error` when it could not be written.
bool save_copy_place(const std::string& profile_folder, const std::optional<std::string>& folder,
                     int* error = nullptr);

// The file's text, and the folder a text names (nothing when it is no such file).
std::string format_copy_place(const std::string& folder);
std::optional<std::string> parse_copy_place(std::string_view text);

// Whether copies can be made in the place now.
enum class PlaceCondition {
    fine,
    missing,       // not there: a drive not plugged in, a share offline
    cannot_write,  // there, but read-only, full or not the user's to write in (see `error`)
};

struct PlaceState {
    PlaceCondition condition = PlaceCondition::fine;
    int error = 0;                  // the errno behind it
    std::optional<NoRoom> no_room;  // full: what a copy needed against what the place had

    bool operator==(const PlaceState&) const = default;
};

// Looks at the place (without writing in it). A folder that is not there is never made: it may
// be the empty mount point of a drive that is not plugged in.
PlaceState place_state(const std::string& folder);

// The state an errno met while writing in the place stands for.
PlaceState place_state_of_error(int error);

// What came of copying one backup.
enum class CopyResult {
    copied,
    already_there,        // a file of that name with the same bytes was there: counted as copied
    name_taken,           // a different file of that name is there; it was left as it is
    original_unreadable,  // the backup itself could not be read (`error`), or is gone
    original_damaged,     // the backup no longer matches the sum taken when it was written
    copy_damaged,         // the copy read back from the place did not match: nothing was kept
    place_trouble,        // the place is missing or cannot be written (`place`)
};

struct CopyAttempt {
    CopyResult result = CopyResult::copied;
    PlaceState place;
    int error = 0;
    platform::FileSum original;  // what the backup held, when it was read
};

// Copies the backup file at `original` into `place` under the same name. `kept` is the sum
// taken when it was written; without one, the sum of what is read now is what the copy is
// checked against. Nothing is ever left under the backup's name in the place but a complete
// copy that was read back and matched.
CopyAttempt copy_backup(const std::string& original, const std::string& place,
                        const std::optional<platform::FileSum>& kept);

// What a round of copying came to.
struct CopyRound {
    std::optional<std::string> place;  // nothing when no place is set: nothing was done
    PlaceState state;                  // the place as the round left it
    std::size_t copied = 0;            // made in this round (already there counts)
    std::vector<std::string> waiting;  // backups whose copies still wait, oldest first
    // Why the first of them waits when the place itself is fine (name_taken, original_damaged,
    // copy_damaged or original_unreadable); copied when nothing waits or the place is the
    // reason.
    CopyResult why = CopyResult::copied;
    std::optional<LowRoom> low_room;  // the place runs short of room after this round
};

// After the backup `name` was saved in the backups folder of `data_dir`: copies the copies that
// waited, then this one. With no place set, does nothing.
CopyRound copy_new_backup(const std::string& data_dir, const std::string& name);

// Notes the backup `name` as waiting for its copy without making it (the program is ending);
// with no place set, does nothing.
void keep_copy_waiting(const std::string& data_dir, const std::string& name);

// Copies those that wait, in order, oldest first; they go on waiting while the place is
// missing or cannot be written. For the start, a change of the mounts, and the user's asking.
CopyRound copy_waiting_backups(const std::string& data_dir);

// Copies every backup of the backups folder that is not yet in the place, oldest first, with
// those that waited ("copy all"). `progress` (when given) is called on the calling thread
// before each backup and once at the end, with how many are done of how many.
CopyRound copy_all_backups(
    const std::string& data_dir,
    const std::function<void(std::size_t done, std::size_t total)>& progress = {});

// The backups in the backups folder of `data_dir`, oldest first (by the time in their names).
std::vector<std::string> backup_names(const std::string& data_dir);

// Where a backup stands in the second place.
enum class CopyState {
    copied,    // a copy is there (copy_states: of the size kept; check_all_backups: the same bytes)
    waiting,   // no copy yet (it waits, or the place cannot be looked at now)
    damaged,   // a file of its name is there with other bytes
    no_place,  // no place is set
};

// The copy state of each of `names` (backups of `data_dir`), from the sizes alone: quick enough
// for a list, without reading the copies.
std::vector<CopyState> copy_states(const std::string& data_dir,
                                   const std::vector<std::string>& names);

// One backup checked in full: the original against its kept sum (a backup without one gets it
// now) and its copy against the same sum.
struct BackupCheck {
    std::string name;
    SumCheck original;
    CopyState copy = CopyState::no_place;
    // The copy was damaged and has been made again from the sound original; the damaged file
    // is kept beside it, its name ending in ".damaged" (a user's file is never thrown away).
    bool copy_remade = false;
};

// Checks every backup of the backups folder, oldest first, reading each and its copy; a damaged
// copy of a sound backup is made again. `progress`
// as for copy_all_backups.
std::vector<BackupCheck> check_all_backups(
    const std::string& data_dir,
    const std::function<void(std::size_t done, std::size_t total)>& progress = {});

}  // namespace tarno_vesk
