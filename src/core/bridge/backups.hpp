// Backup files: time-stamped copies of what the page hands over.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json_reader.hpp"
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
    std::string path;   // of the backup written; empty when none was
    std::string stamp;  // the local time in its name ("%Y%m%d-%H%M%S")
};

// Saves a backup stamped with the local time `clock` says and lists it in the settings (the 30
// newest are kept). A failed write leaves no file and the settings untouched, and says why.
BackupSave save_backup_file(const std::string& data_dir, std::string_view json,
                            const platform::Clock& clock = platform::system_clock());

// A backup taken as it is decoded, to be saved like save_backup_file() does or forgotten. A
// short one stays in memory; a long one goes on into a hidden temporary file in the backups
// folder, so that the text is never held twice. Forgotten (not saved), it leaves nothing
// behind: no file, and no folder it made.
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

    // Saves what was appended as the next backup; at most once.
    BackupSave save();

  private:
    bool spill();  // moves what is in memory to the temporary file, making it if need be

    std::string data_dir_;
    platform::Clock clock_;  // stamps the backup's name
    std::string folder_;
    std::string buffer_;
    std::size_t written_ = 0;  // to the file, before what `buffer_` holds
    std::unique_ptr<platform::NewFile> file_;
    std::vector<std::string> made_folders_;  // by this writer, outermost first
    bool saved_ = false;
};

}  // namespace tarno_vesk
