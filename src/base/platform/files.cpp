#include "platform/files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "platform/unique_fd.hpp"

namespace tarno_vesk::platform {
namespace {

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;  // an error, or no progress
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

bool sync_fd(int fd) {
    while (::fsync(fd) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

std::string parent_folder(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// A rename is only durable once the folder holding the names is flushed too.
void sync_folder(const std::string& folder) {
    UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) sync_fd(dir.get());
}

}  // namespace

std::string path_join(std::string_view dir, std::string_view component) {
    std::string path(dir);
    if (!path.empty() && path.back() != '/') path += '/';
    path.append(component);
    return path;
}

namespace {

mode_t umask_at_start();

// create_dir_all, with `mode` for each folder it makes.
bool create_folders(const std::string& path, mode_t mode, int* error) {
    auto failed = [&](int cause) {
        if (error != nullptr) *error = cause;
        return false;
    };
    if (path.empty()) return failed(ENOENT);
    std::string prefix;
    size_t pos = 0;
    while (pos != std::string::npos) {
        pos = path.find('/', pos + 1);
        prefix = path.substr(0, pos);
        if (prefix.empty() || prefix.back() == '/') continue;
        if (::mkdir(prefix.c_str(), 0700) == 0) {
            // The process's own umask keeps new folders private; one for the user gets its
            // mode here, before anything is put in it.
            if (mode != 0700) ::chmod(prefix.c_str(), mode);
        } else if (errno != EEXIST) {
            // A component may exist without being creatable (a read-only parent, say).
            const int cause = errno;
            struct stat st {};
            if (::stat(prefix.c_str(), &st) != 0) return failed(cause);
        }
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return failed(errno);
    return S_ISDIR(st.st_mode) || failed(ENOTDIR);
}

}  // namespace

bool create_dir_all(const std::string& path, int* error) {
    return create_folders(path, 0700, error);
}

bool create_user_dir_all(const std::string& path, int* error) {
    return create_folders(path, 0777 & ~umask_at_start(), error);
}

std::optional<std::uint64_t> file_size(const std::string& path, int* error) {
    struct stat st {};
    int cause = 0;
    if (::stat(path.c_str(), &st) != 0) {
        cause = errno;
    } else if (!S_ISREG(st.st_mode)) {
        cause = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    }
    if (cause == 0) return static_cast<std::uint64_t>(st.st_size);
    if (error != nullptr) *error = cause;
    return std::nullopt;
}

bool is_folder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void remove_empty_folder(const std::string& path) {
    ::rmdir(path.c_str());
}

std::optional<std::string> read_whole_file(const std::string& path, int* error) {
    auto failed = [&](int cause) -> std::optional<std::string> {
        if (error != nullptr) *error = cause;
        return std::nullopt;
    };
    // Opening a FIFO for reading waits for a writer, and opening a device may do anything; with
    // O_NONBLOCK the open returns at once, and only a regular file is read.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (fd.get() < 0) return failed(errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return failed(errno);
    if (!S_ISREG(st.st_mode)) return failed(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    std::string content;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return failed(errno);
        if (n == 0) return content;
        content.append(buffer, static_cast<size_t>(n));
    }
}

namespace {

constexpr std::string_view TEMP_SUFFIX = ".tmp";
constexpr unsigned MAX_NAME_ATTEMPTS = 100000;
// Names are tried one by one up to here; past it, taken names are skipped by looking.
constexpr unsigned NAMES_TRIED_ONE_BY_ONE = 8;

// From `from` (taken) on, the first counter after the run of taken names that starts there.
// Names are taken from 0 up, so the end of the run is found by doubling, then halving, with a
// look at each name: a thousand backups in one second would otherwise try half a million
// renames. A name taken meanwhile only makes the renames that follow go on upward.
unsigned after_taken_names(const std::string& base,
                           const std::function<std::string(unsigned)>& name_for, unsigned from) {
    auto taken = [&](unsigned counter) {
        struct stat st {};
        return ::lstat((base + name_for(counter)).c_str(), &st) == 0;
    };
    unsigned last_taken = from;
    unsigned step = 1;
    unsigned next = from + 1;
    while (next < MAX_NAME_ATTEMPTS && taken(next)) {
        last_taken = next;
        step *= 2;
        next = std::min(from + step, MAX_NAME_ATTEMPTS);
    }
    while (next - last_taken > 1) {
        const unsigned middle = last_taken + (next - last_taken) / 2;
        (taken(middle) ? last_taken : next) = middle;
    }
    return next;
}

}  // namespace

NoReplace rename_no_replace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return NoReplace::placed;
    }
    if (errno == EEXIST) return NoReplace::name_taken;
    if (errno != EINVAL && errno != ENOSYS) return NoReplace::failed;
    // File systems without RENAME_NOREPLACE: a hard link never replaces either. Where there are
    // no hard links (FAT, many network shares), a name looked at just before the rename is the
    // best there is; only another program writing the same name in the same instant could
    // come between.
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return NoReplace::placed;
    }
    if (errno == EEXIST) return NoReplace::name_taken;
    if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP) return NoReplace::failed;
    struct stat st {};
    if (::lstat(to.c_str(), &st) == 0) return NoReplace::name_taken;
    if (errno != ENOENT) return NoReplace::failed;
    return ::rename(from.c_str(), to.c_str()) == 0 ? NoReplace::placed : NoReplace::failed;
}

std::optional<DiskSpace> disk_space(const std::string& path, int* error) {
    struct statvfs fs {};
    if (::statvfs(path.c_str(), &fs) != 0) {
        if (error != nullptr) *error = errno;
        return std::nullopt;
    }
    const std::uint64_t unit = fs.f_frsize != 0 ? fs.f_frsize : fs.f_bsize;
    return DiskSpace{static_cast<std::uint64_t>(fs.f_bavail) * unit,
                     static_cast<std::uint64_t>(fs.f_blocks) * unit};
}

bool replace_file(const std::string& path, std::string_view bytes, int* error) {
    // ".config.json." + six random characters + ".tmp", beside the file.
    const std::string folder = parent_folder(path);
    const std::string prefix = "." + path.substr(path.find_last_of('/') + 1) + ".";
    remove_stale_temp_files(folder, prefix);
    NewFile file(folder, prefix);
    file.write(bytes);
    if (file.replace(path)) return true;
    if (error != nullptr) *error = file.error();
    return false;
}

NewFile::NewFile(const std::string& folder, std::string_view temp_prefix) : folder_(folder) {
    if (folder_.empty() || folder_.back() != '/') folder_ += '/';
    temp_ = folder_;
    temp_.append(temp_prefix);
    temp_ += "XXXXXX";
    temp_.append(TEMP_SUFFIX);
    fd_ = ::mkostemps(temp_.data(), static_cast<int>(TEMP_SUFFIX.size()), O_CLOEXEC);
    if (fd_ < 0) {
        error_ = errno;
        temp_.clear();
        return;
    }
    // Held until the descriptor closes, after the rename: marks the file as in progress.
    // Another instance's clean-up may have taken the file between its creation and the lock;
    // then the save fails like any other. Where locks are not to be had (ENOLCK, EOPNOTSUPP),
    // no clean-up can take the file either, as it would need the lock first: the file goes on
    // unlocked.
    while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
        fail(errno);
    } else if (st.st_nlink == 0) {
        fail(ENOENT);
    }
}

NewFile::~NewFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!temp_.empty()) ::unlink(temp_.c_str());
}

bool NewFile::fail(int cause) {
    if (error_ == 0) error_ = cause != 0 ? cause : EIO;
    return false;
}

bool NewFile::write(std::string_view bytes) {
    if (error_ != 0) return false;
    errno = 0;
    // A write that made no progress leaves errno alone.
    return write_all(fd_, bytes) || fail(errno);
}

bool NewFile::truncate(std::size_t size) {
    if (error_ != 0) return false;
    const auto offset = static_cast<off_t>(size);
    if (::ftruncate(fd_, offset) != 0 || ::lseek(fd_, offset, SEEK_SET) != offset) {
        return fail(errno);
    }
    return true;
}

std::optional<std::string> NewFile::publish(const std::function<std::string(unsigned)>& name_for) {
    if (error_ != 0) return std::nullopt;
    if (!sync_fd(fd_)) {
        fail(errno);
        return std::nullopt;
    }
    int cause = 0;
    auto placed = rename_to_free_name(temp_, folder_, name_for, &cause);
    if (!placed) {
        fail(cause);
        return std::nullopt;
    }
    temp_.clear();  // it has its name now
    return placed;
}

bool NewFile::replace(const std::string& path) {
    if (error_ != 0) return false;
    if (!sync_fd(fd_) || ::rename(temp_.c_str(), path.c_str()) != 0) return fail(errno);
    temp_.clear();  // it has its name now
    sync_folder(parent_folder(path));
    return true;
}

bool NewFile::flush_to_disk() {
    if (error_ != 0) return false;
    if (!sync_fd(fd_)) return fail(errno);
    // Clean pages only go once written back, which the flush has just done.
    ::posix_fadvise(fd_, 0, 0, POSIX_FADV_DONTNEED);
    return true;
}

NewFile::Naming NewFile::publish_as(const std::string& name) {
    if (error_ != 0) return Naming::failed;
    switch (rename_no_replace(temp_, folder_ + name)) {
        case NoReplace::placed:
            temp_.clear();  // it has its name now
            sync_folder(folder_);
            return Naming::placed;
        case NoReplace::name_taken:
            return Naming::name_taken;
        case NoReplace::failed:
            break;
    }
    fail(errno);
    return Naming::failed;
}

std::optional<std::string> publish_new_file(const std::string& folder, std::string_view temp_prefix,
                                            std::string_view bytes,
                                            const std::function<std::string(unsigned)>& name_for,
                                            int* error) {
    NewFile file(folder, temp_prefix);
    file.write(bytes);
    auto published = file.publish(name_for);
    if (!published && error != nullptr) *error = file.error();
    return published;
}

std::optional<std::string> rename_to_free_name(const std::string& from, const std::string& folder,
                                               const std::function<std::string(unsigned)>& name_for,
                                               int* error) {
    std::string base = folder;
    if (base.empty() || base.back() != '/') base += '/';
    errno = 0;
    for (unsigned counter = 0; counter < MAX_NAME_ATTEMPTS; ++counter) {
        std::string target = base + name_for(counter);
        NoReplace placed = rename_no_replace(from, target);
        if (placed == NoReplace::name_taken) {
            if (counter + 1 >= NAMES_TRIED_ONE_BY_ONE) {
                counter = after_taken_names(base, name_for, counter) - 1;
            }
            continue;
        }
        if (placed == NoReplace::failed) break;
        sync_folder(folder);
        return target;
    }
    if (error != nullptr) *error = errno != 0 ? errno : EEXIST;
    return std::nullopt;
}

namespace {

// The umask the process had when it was first asked: main asks before it changes it.
mode_t umask_at_start() {
    static const mode_t mask = [] {
        const mode_t current = ::umask(0077);
        ::umask(current);
        return current;
    }();
    return mask;
}

// Whether a folder's group is the user's own private group (named after the user and holding
// no one else), so that its write permission gives no other user a way in.
bool group_is_users_own(gid_t group) {
    std::vector<char> buffer(16384);
    passwd user{};
    passwd* found_user = nullptr;
    if (::getpwuid_r(::geteuid(), &user, buffer.data(), buffer.size(), &found_user) != 0 ||
        found_user == nullptr || user.pw_gid != group) {
        return false;
    }
    const std::string name = user.pw_name;
    std::vector<char> group_buffer(16384);
    struct group entry {};
    struct group* found = nullptr;
    if (::getgrgid_r(group, &entry, group_buffer.data(), group_buffer.size(), &found) != 0 ||
        found == nullptr || name != entry.gr_name) {
        return false;
    }
    for (char** member = entry.gr_mem; *member != nullptr; ++member) {
        if (name != *member) return false;
    }
    return true;
}

// How deep make_tree_private goes: far below anything the program or the engine makes.
constexpr int MAX_PRIVATE_DEPTH = 64;

// Takes every permission of group and others off what the open folder `dir` holds, folders
// depth first, without following links.
void make_entries_private(int dir, int depth) {
    int listing = ::dup(dir);
    if (listing < 0) return;
    DIR* entries = ::fdopendir(listing);
    if (entries == nullptr) {
        ::close(listing);
        return;
    }
    const uid_t user = ::geteuid();
    while (const dirent* entry = ::readdir(entries)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        struct stat st {};
        if (::fstatat(dir, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_uid != user ||
            S_ISLNK(st.st_mode)) {
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            UniqueFd sub(::openat(dir, entry->d_name,
                                  O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
            if (!sub) continue;
            if (depth < MAX_PRIVATE_DEPTH) make_entries_private(sub.get(), depth + 1);
            if ((st.st_mode & 07777) != 0700) ::fchmod(sub.get(), 0700);
        } else if ((st.st_mode & 0077) != 0) {
            // Never through a link: the name is not opened, so a FIFO or a device is not either.
            ::fchmodat(dir, entry->d_name, st.st_mode & 0700, AT_SYMLINK_NOFOLLOW);
        }
    }
    ::closedir(entries);
}

}  // namespace

void keep_new_files_private() {
    umask_at_start();
    ::umask(0077);
}

mode_t user_umask() {
    return umask_at_start();
}

bool give_user_file_mode(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    return ::chmod(path.c_str(), 0666 & ~user_umask()) == 0;
}

std::optional<CreatedFile> create_new_user_file(
    const std::string& folder, const std::function<std::string(unsigned)>& name_for, unsigned last,
    int* error) {
    auto failed = [&](int cause) -> std::optional<CreatedFile> {
        if (error != nullptr) *error = cause;
        return std::nullopt;
    };
    UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir) return failed(errno);
    struct stat st {};
    if (::fstat(dir.get(), &st) != 0) return failed(errno);
    const bool others_write = (st.st_mode & S_IWOTH) != 0 ||
                              ((st.st_mode & S_IWGRP) != 0 && !group_is_users_own(st.st_gid));
    if (others_write && (st.st_mode & S_ISVTX) == 0) return failed(EPERM);
    for (unsigned n = 0; n <= last; ++n) {
        const std::string name = name_for(n);
        UniqueFd fd(::openat(dir.get(), name.c_str(),
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!fd) {
            if (errno == EEXIST) continue;
            return failed(errno);
        }
        // Through the descriptor: the name may already stand for something else.
        if (::fchmod(fd.get(), 0666 & ~umask_at_start()) != 0) {
            const int cause = errno;
            ::unlinkat(dir.get(), name.c_str(), 0);
            return failed(cause);
        }
        return CreatedFile{std::move(fd), path_join(folder, name)};
    }
    return failed(EEXIST);
}

bool copy_into(int from, int to, int* error) {
    auto failed = [&](int cause) {
        if (error != nullptr) *error = cause;
        return false;
    };
    if (::lseek(from, 0, SEEK_SET) < 0) return failed(errno);
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const ssize_t got = ::read(from, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return failed(errno);
        if (got == 0) break;
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(to, buffer.data() + done, static_cast<size_t>(got - done));
            if (put < 0 && errno == EINTR) continue;
            if (put < 0) return failed(errno);
            done += put;
        }
    }
    return ::fsync(to) == 0 || failed(errno);
}

std::optional<std::vector<std::string>> regular_files_in(const std::string& folder, int* error) {
    auto failed = [&](int cause) -> std::optional<std::vector<std::string>> {
        if (error != nullptr) *error = cause;
        return std::nullopt;
    };
    UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir) return failed(errno);
    const int listing = ::dup(dir.get());
    if (listing < 0) return failed(errno);
    DIR* entries = ::fdopendir(listing);
    if (entries == nullptr) {
        const int cause = errno;
        ::close(listing);
        return failed(cause);
    }
    std::vector<std::string> names;
    errno = 0;
    while (const dirent* entry = ::readdir(entries)) {
        struct stat st {};
        if (::fstatat(dir.get(), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(st.st_mode)) {
            names.emplace_back(entry->d_name);
        }
        errno = 0;
    }
    const int cause = errno;  // a folder on a drive pulled out ends its listing with EIO
    ::closedir(entries);
    if (cause != 0) return failed(cause);
    return names;
}

void remove_files_in(const std::string& folder) {
    UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir) return;
    int listing = ::dup(dir.get());
    if (listing < 0) return;
    DIR* entries = ::fdopendir(listing);
    if (entries == nullptr) {
        ::close(listing);
        return;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(entries)) {
        struct stat st {};
        if (::fstatat(dir.get(), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            !S_ISDIR(st.st_mode)) {
            names.emplace_back(entry->d_name);
        }
    }
    ::closedir(entries);
    for (const std::string& name : names)
        ::unlinkat(dir.get(), name.c_str(), 0);
}

FolderFault private_folder_fault(const std::string& path, int* error) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (error != nullptr) *error = errno;
        return FolderFault::missing;
    }
    if (!S_ISDIR(st.st_mode)) return FolderFault::not_a_folder;
    if (st.st_uid != ::geteuid()) return FolderFault::other_owner;
    if ((st.st_mode & S_IWOTH) != 0 ||
        ((st.st_mode & S_IWGRP) != 0 && !group_is_users_own(st.st_gid))) {
        return FolderFault::open_to_others;
    }
    return FolderFault::none;
}

void make_tree_private(const std::string& path) {
    UniqueFd top(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK));
    struct stat st {};
    if (!top || ::fstat(top.get(), &st) != 0 || st.st_uid != ::geteuid() ||
        (st.st_mode & 0077) == 0) {
        return;
    }
    make_entries_private(top.get(), 1);
    // Last, so that a walk cut short is done again at the next start.
    ::fchmod(top.get(), 0700);
}

int folder_write_problem(const std::string& folder) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) return errno;
    if (!S_ISDIR(st.st_mode)) return ENOTDIR;
    struct statvfs fs {};
    if (::statvfs(folder.c_str(), &fs) != 0) return errno;
    if ((fs.f_flag & ST_RDONLY) != 0) return EROFS;
    if (::access(folder.c_str(), W_OK | X_OK) != 0) return errno;
    if (fs.f_bavail == 0) return ENOSPC;
    return 0;
}

void remove_stale_temp_files(const std::string& folder, std::string_view temp_prefix) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return;
    std::string base = folder;
    if (base.back() != '/') base += '/';
    while (const dirent* entry = ::readdir(dir)) {
        std::string_view name = entry->d_name;
        if (name.size() != temp_prefix.size() + 6 + TEMP_SUFFIX.size() ||
            !name.starts_with(temp_prefix) || !name.ends_with(TEMP_SUFFIX)) {
            continue;
        }
        std::string path = base + std::string(name);
        UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
        if (fd.get() < 0) continue;
        struct stat st {};
        if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        // A writer holds its temporary file locked until it is published.
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) ::unlink(path.c_str());
    }
    ::closedir(dir);
}

WriteProblem write_problem_of(int error) {
    switch (error) {
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
            return WriteProblem::no_space;
        case EACCES:
        case EPERM:
            return WriteProblem::no_permission;
        case EROFS:
            return WriteProblem::read_only;
        case ENOENT:
            return WriteProblem::folder_missing;
        case ENOTDIR:
        case EEXIST:
        case EISDIR:
            return WriteProblem::not_a_folder;
        default:
            return WriteProblem::other;
    }
}

}  // namespace tarno_vesk::platform
