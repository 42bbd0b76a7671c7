// Files and folders: reading, replacing and publishing files so that nobody ever sees one half
// written, and what stands in the way of a write.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/unique_fd.hpp"

namespace tarno_vesk::platform {

// `dir` and one more component, with a '/' between unless `dir` is empty or already ends in one.
std::string path_join(std::string_view dir, std::string_view component);

// Creates the folder and every missing parent, each for the user alone (0700); an existing
// folder is success. On failure `error` (when given) holds the errno, ENOTDIR where something
// else stands at a folder's place.
bool create_dir_all(const std::string& path, int* error = nullptr);

// Makes the folder and every missing parent as create_dir_all does, each one it makes with the
// permissions the user's own umask gives new folders: for a folder of the user's outside the
// data directory (the download folder), as if the user had made it.
bool create_user_dir_all(const std::string& path, int* error = nullptr);

// The size of the regular file `path` (followed where it is a link); nothing and the errno in
// `error` when it cannot be looked at, EISDIR or EINVAL when it is no regular file.
std::optional<std::uint64_t> file_size(const std::string& path, int* error = nullptr);

// Whether `path` names a folder.
bool is_folder(const std::string& path);

// Removes the folder if it is empty; anything else is left as it is.
void remove_empty_folder(const std::string& path);

// The whole regular file, or nothing when it cannot be opened or read. Only a regular file is
// read: a FIFO, a device or a folder at `path` is never opened in a way that could wait, and
// counts as unreadable (EINVAL, or EISDIR for a folder). `error` (when given) gets the errno,
// ENOENT when nothing is there.
std::optional<std::string> read_whole_file(const std::string& path, int* error = nullptr);

// Replaces the file `path` with `bytes` in one step: they are written whole to a new temporary
// file beside it (see NewFile), flushed, and renamed over `path`, and the folder is flushed, so
// a reader finds the old file or the complete new one, even after a power loss. The temporary
// file is always one this call created, under a name of its own, so nothing planted in the
// folder (a link, a FIFO) is ever written through; those left by a process that died are
// removed. The new file is for the user alone (0600). On failure `path` is as it was, no
// temporary file stays and `error` (when given) holds the errno.
bool replace_file(const std::string& path, std::string_view bytes, int* error = nullptr);

// A new file in `folder`, published under a name of its own only once complete and flushed.
// The bytes go to a temporary file (named `temp_prefix` + random + ".tmp", created new, for the
// user alone) that stays locked while it is written, so that remove_stale_temp_files can tell
// it from one left by a process that died; one never published is removed with the object.
// Where the file system has no locks (NFS without its lock service), the file is written all
// the same, unlocked: the lock only guards it against another program's clean-up, which
// cannot take a file there either.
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

    // Flushes the file to stable storage and renames it over `path`, replacing what is there.
    // False (error() says why) and the file is removed when that fails.
    bool replace(const std::string& path);

    // Flushes the file to stable storage and drops it from the system's cache, so that what
    // is read from descriptor() afterwards comes from the disk itself, not from memory.
    bool flush_to_disk();

    // The file, open for reading and writing; -1 when it could not be made.
    int descriptor() const { return fd_; }

    // Renames the flushed file to exactly `name` in its folder, only if no file of that name
    // is there (see place_under_name). Once placed the file is no longer removed with the
    // object; otherwise it is.
    enum class Naming { placed, name_taken, failed };
    Naming publish_as(const std::string& name);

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
// exists, so two callers at once never end on the same name; past the first few, a run of taken
// names is skipped by looking at a few of them. The folder is flushed afterwards.
// Returns the final path; on failure `from` stays and `error` (when given) holds the errno.
std::optional<std::string> rename_to_free_name(const std::string& from, const std::string& folder,
                                               const std::function<std::string(unsigned)>& name_for,
                                               int* error = nullptr);

// Gives `from` the name `to` only if nothing stands under `to`: one rename with
// RENAME_NOREPLACE, or a hard link and an unlink where the file system has no such rename, so
// a file that is there is never replaced.
enum class NoReplace { placed, name_taken, failed };
NoReplace rename_no_replace(const std::string& from, const std::string& to);

// The room on the file system that holds `path`: what an unprivileged program may still
// write, and the size of the whole.
struct DiskSpace {
    std::uint64_t free = 0;
    std::uint64_t total = 0;
};
std::optional<DiskSpace> disk_space(const std::string& path, int* error = nullptr);

// Makes every file and folder the process creates from now on the user's alone (umask 0077):
// the engine's own files in the browser profile (cookies, local storage) included, as it writes
// them in processes started from this one. Call it first in main, before any thread exists.
void keep_new_files_private();

// The umask the program was started with (the one keep_new_files_private() replaced), for
// what the program makes for the user outside its data directory, and for the programs it
// starts.
mode_t user_umask();

// A file create_new_user_file has just made, open for writing only.
struct CreatedFile {
    UniqueFd fd;
    std::string path;
};

// Makes a new, empty file of the user's in `folder`, named `name_for(0)`, or `name_for(1)`,
// ... up to `name_for(last)` while a name is taken, with the permissions the user's umask gives
// new files (never executable). Each try is one openat() in the folder's descriptor with
// O_CREAT | O_EXCL | O_NOFOLLOW, so whatever stands under a name (a file, a link, dangling or
// not) is never opened or replaced, and the file returned is the one this call made. A folder
// that another user may write in without the sticky bit is refused (EPERM): anyone could
// rename or remove the file there once it is made. On failure `error` (when given) holds the
// errno: EPERM for such a folder, EEXIST when every name up to `last` is taken.
std::optional<CreatedFile> create_new_user_file(
    const std::string& folder, const std::function<std::string(unsigned)>& name_for, unsigned last,
    int* error = nullptr);

// Copies everything the file `from` holds from its start into `to` and flushes `to` to stable
// storage. On failure `error` (when given) holds the errno.
bool copy_into(int from, int to, int* error = nullptr);

// The names of the regular files directly in `folder` (not links, not folders), in no order.
// Nothing when the folder cannot be read; `error` (when given) then holds the errno.
std::optional<std::vector<std::string>> regular_files_in(const std::string& folder,
                                                         int* error = nullptr);

// Removes every file directly in `folder` (links are removed, never followed).
void remove_files_in(const std::string& folder);

// Gives a file saved for the user (a download) the permissions the user's own umask gives new
// files: never executable, readable by whom the user's files are readable by.
bool give_user_file_mode(const std::string& path);

// What stands in the way of keeping private data in the folder `path` (followed where it is a
// link, as a folder the user chose may be).
enum class FolderFault {
    none,
    missing,         // nothing there, or it cannot be looked at (see `error`)
    not_a_folder,    // a file or anything else stands there
    other_owner,     // the folder belongs to another user
    open_to_others,  // another user may write in it: what is inside could be planted
};
FolderFault private_folder_fault(const std::string& path, int* error = nullptr);

// Makes the folder `path` and everything below it the user's alone, as keep_new_files_private()
// makes new ones: folders 0700, and files without any permission for group and others. Links
// are never followed, and what belongs to another user is left alone. A folder that is already
// private (nothing in it can be reached by others) is not walked.
void make_tree_private(const std::string& path);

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
