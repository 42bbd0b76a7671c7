// Backup files: time-stamped copies of what the page hands over.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/backup_space.hpp"
#include "json/json_reader.hpp"
#include "platform/checksum.hpp"
#include "platform/files.hpp"
#include "settings/config.hpp"

namespace tarno_vesk {

inline constexpr const char* BACKUP_STAMP_FORMAT = "%Y%m%d-%H%M%S";

// The data directory joined with "backups": the one rule for where backups live.
std::string backups_folder_path(const std::string& data_dir);

// "tarno-vesk-backup-" + stamp + ".json", or with "-N" before ".json" for counter N > 0.
std::string backup_file_name(std::string_view stamp, unsigned counter);

struct BackupFailure {
    platform::WriteProblem problem = platform::WriteProblem::other;
    int error = 0;       // the errno behind it
    std::string folder;  // the backups folder
    // Refused before it was written, as it would not fit on its disk (problem no_space).
    std::optional<NoRoom> no_room;
};

// Writes `json` as a new backup file in `folder` named after `stamp`, never replacing an
// existing file (the next free counter is taken instead). The file appears under its name
// only complete and flushed. Returns the path written, or nothing and the errno in `error`.
std::optional<std::string> write_backup_file(const std::string& folder, std::string_view json,
                                             std::string_view stamp, int* error = nullptr);

// Removes the temporary files that saves which never ended (the program stopped in the middle
// of one) left in the backups folder of `data_dir`; files a writer still holds stay. Once a
// run, before its first backup, rather than at every save: listing a folder of thousands of
// backups costs more than saving one.
void remove_stale_backup_files(const std::string& data_dir);

// What came of saving a backup: the backup not written, or written and then how listing it in
// the settings went (a list that could not be saved, settings that could not be read and were
// kept aside). The page is never told, but the window is.
struct BackupSave {
    std::optional<BackupFailure> failure;
    ConfigUpdate listing;
    std::string path;                 // of the backup written; empty when none was
    std::string stamp;                // the local time in its name ("%Y%m%d-%H%M%S")
    platform::FileSum sum;            // of what was written, taken as it was written
    std::optional<LowRoom> low_room;  // its disk runs short of room since
};

// Saves a backup stamped with the local time `clock` says, lists it in the settings (the 30
// newest are kept) and keeps its sum (backup_sums.hpp). A backup that would not fit on its
// disk with room to spare (backup_space.hpp) is refused before anything is written. A failed
// write leaves no file and the settings untouched, and says why.
BackupSave save_backup_file(const std::string& data_dir, std::string_view json,
                            const platform::Clock& clock = platform::system_clock());

// A backup taken as it is decoded, to be saved like save_backup_file() does or forgotten. A
// short one stays in memory; a long one goes on into a hidden temporary file in the backups
// folder, so that the text is never held twice. Forgotten (not saved), it leaves nothing
// behind: no file, and no folder it made. Its SHA-256 sum is taken as the bytes come in. A long
// one that outgrows the room its disk had when it began (less the spare room) is dropped from
// the disk at once and only counted from then on, so that saving it fails, saying how much
// room it needed, and no part of it stays.
class BackupWriter {
  public:
    explicit BackupWriter(std::string data_dir, platform::Clock clock = platform::system_clock());
    ~BackupWriter();
    BackupWriter(const BackupWriter&) = delete;
    BackupWriter& operator=(const BackupWriter&) = delete;

    void clear();
    void append(const char* data, std::size_t size);
    // The decoder's way in: a string decoded into it lands in this backup.
    json::StringSink sink();

    // How much has been appended, and cutting it back to its first `size` bytes.
    std::size_t size() const { return written_ + buffer_.size(); }
    void truncate(std::size_t size);

    // Marks the present size as one truncate() may later go back to: the sum taken so far is
    // kept for it, so that going back costs no second read of what was written.
    void checkpoint();

    // Saves what was appended as the next backup; at most once.
    BackupSave save();

  private:
    bool spill();  // moves what is in memory to the temporary file, making it if need be
    // Whether `more` bytes fit besides what was appended; when not, what was written goes
    // and the rest is only counted.
    bool room_for(std::size_t more);

    struct Checkpoint {
        std::size_t size = 0;
        platform::Sha256 sum;
    };

    std::string data_dir_;
    platform::Clock clock_;  // stamps the backup's name
    std::string folder_;
    std::string buffer_;
    std::size_t written_ = 0;  // to the file, before what `buffer_` holds
    std::unique_ptr<platform::NewFile> file_;
    std::vector<std::string> made_folders_;  // by this writer, outermost first
    bool saved_ = false;
    platform::Sha256 sum_;  // of the `size()` bytes appended
    std::optional<Checkpoint> checkpoint_;
    bool sum_lost_ = false;  // cut back to where no sum was kept: read the file once saved
    std::optional<platform::DiskSpace> space_;  // of the disk when the temporary file was made
    std::optional<NoRoom> no_room_;             // the backup outgrew it: only counted now
};

}  // namespace tarno_vesk
