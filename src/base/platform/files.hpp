// Files and folders: reading, replacing and publishing files so that nobody ever sees one half
// written, and what stands in the way of a write.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tarno_vesk::platform {

// `dir` and one more component, with a '/' between unless `dir` is empty or already ends in one.
std::string path_join(std::string_view dir, std::string_view component);

// Creates the folder and every missing parent; an existing folder is success.
bool create_dir_all(const std::string& path);

// Whether `path` names a folder.
bool is_folder(const std::string& path);

// Removes the folder if it is empty; anything else is left as it is.
void remove_empty_folder(const std::string& path);

// The whole file, or nothing when it cannot be opened or read.
std::optional<std::string> read_whole_file(const std::string& path);

// Creates or truncates `path`, writes all of `bytes`, flushes it to stable storage and
// closes it. False on any failure (what was written may remain).
bool write_file_synced(const std::string& path, std::string_view bytes);

// Replaces the file `path` with `bytes` in one step: they are written whole to `temp` beside it,
// flushed, and renamed over `path`, and the folder is flushed, so a reader finds the old file
// or the complete new one, even after a power loss. On failure `path` is as it was and a file
// written at `temp` is gone.
bool replace_file(const std::string& path, const std::string& temp, std::string_view bytes);

// A new file in `folder`, published under a name of its own only once complete and flushed.
// The bytes go to a temporary file (named `temp_prefix` + random + ".tmp") that stays locked
// until it is published, so that remove_stale_temp_files can tell it from one left by a
// process that died; one never published is removed with the object.
class NewFile {
  public:
    NewFile(const std::string& folder, std::string_view temp_prefix);
    ~NewFile();
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    // The errno of the first thing that failed, or 0; after a failure nothing more is written.
    int error() const { return error_; }

    // Appends `bytes`. False once anything has failed.
    bool write(std::string_view bytes);

    // Cuts the file back to its first `size` bytes, to write on from there.
    bool truncate(std::size_t size);

    // Flushes the file to stable storage and renames it to `name_for(0)`, or `name_for(1)`,
    // ... when a name is taken, never replacing an existing file. Returns the final path, or
    // nothing (error() says why) and the file is removed.
    std::optional<std::string> publish(const std::function<std::string(unsigned)>& name_for);

  private:
    bool fail(int cause);

    std::string folder_;
    std::string temp_;
    int fd_ = -1;
    int error_ = 0;
};

// Publishes `bytes` as a new file in `folder` through a NewFile. Returns the final path; on
// failure no file is left and `error` (when given) holds the errno of what failed.
std::optional<std::string> publish_new_file(const std::string& folder, std::string_view temp_prefix,
                                            std::string_view bytes,
                                            const std::function<std::string(unsigned)>& name_for,
                                            int* error = nullptr);

// Gives the file `from` the name `name_for(0)` in `folder`, or `name_for(1)`, ... when a name
// is taken, never replacing an existing file: each try is one rename that fails if the name
// exists, so two callers at once never end on the same name. The folder is flushed afterwards.
// Returns the final path; on failure `from` stays and `error` (when given) holds the errno.
std::optional<std::string> rename_to_free_name(const std::string& from, const std::string& folder,
                                               const std::function<std::string(unsigned)>& name_for,
                                               int* error = nullptr);

// Takes the execute bits off a file, so that nothing downloaded can be started by a click.
bool make_not_executable(const std::string& path);

// Why nothing could be written in `folder` just now, as an errno value (ENOENT, ENOTDIR, EROFS,
// EACCES, ENOSPC), or 0 when no reason shows.
int folder_write_problem(const std::string& folder);

// What stood in the way of writing a file, in the terms a user can act on.
enum class WriteProblem { no_space, no_permission, read_only, folder_missing, not_a_folder, other };

// The problem an errno value stands for.
WriteProblem write_problem_of(int error);

// Removes the temporary files named `temp_prefix` + random + ".tmp" in `folder` that no living
// process holds locked: those left by a process that died before publishing them.
void remove_stale_temp_files(const std::string& folder, std::string_view temp_prefix);

}  // namespace tarno_vesk::platform
