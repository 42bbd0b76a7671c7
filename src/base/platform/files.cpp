#include "platform/files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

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

bool create_dir_all(const std::string& path) {
    if (path.empty()) return false;
    std::string prefix;
    size_t pos = 0;
    while (pos != std::string::npos) {
        pos = path.find('/', pos + 1);
        prefix = path.substr(0, pos);
        if (prefix.empty() || prefix.back() == '/') continue;
        if (::mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) {
            // A component may exist without being creatable (a read-only parent, say).
            struct stat st {};
            if (::stat(prefix.c_str(), &st) != 0) return false;
        }
    }
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_folder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void remove_empty_folder(const std::string& path) {
    ::rmdir(path.c_str());
}

std::optional<std::string> read_whole_file(const std::string& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return std::nullopt;
    std::string content;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) return content;
        content.append(buffer, static_cast<size_t>(n));
    }
}

bool write_file_synced(const std::string& path, std::string_view bytes) {
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (fd.get() < 0) return false;
    if (!write_all(fd.get(), bytes) || !sync_fd(fd.get())) return false;
    return ::close(fd.release()) == 0;
}

bool replace_file(const std::string& path, const std::string& temp, std::string_view bytes) {
    if (!write_file_synced(temp, bytes) || ::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());  // never a folder that stood there
        return false;
    }
    sync_folder(parent_folder(path));
    return true;
}

namespace {

enum class PlaceResult { placed, name_taken, failed };

// Gives `from` the name `to` only if `to` does not exist yet.
PlaceResult rename_no_replace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return PlaceResult::placed;
    }
    if (errno == EEXIST) return PlaceResult::name_taken;
    if (errno != EINVAL && errno != ENOSYS) return PlaceResult::failed;
    // File systems without RENAME_NOREPLACE: a hard link never replaces either.
    if (::link(from.c_str(), to.c_str()) != 0) {
        return errno == EEXIST ? PlaceResult::name_taken : PlaceResult::failed;
    }
    ::unlink(from.c_str());
    return PlaceResult::placed;
}

constexpr std::string_view TEMP_SUFFIX = ".tmp";
constexpr unsigned MAX_NAME_ATTEMPTS = 100000;

}  // namespace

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
    // then the save fails like any other.
    struct stat st {};
    if (::flock(fd_, LOCK_EX) != 0 || ::fstat(fd_, &st) != 0) {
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
        PlaceResult placed = rename_no_replace(from, target);
        if (placed == PlaceResult::name_taken) continue;
        if (placed == PlaceResult::failed) break;
        sync_folder(folder);
        return target;
    }
    if (error != nullptr) *error = errno != 0 ? errno : EEXIST;
    return std::nullopt;
}

bool make_not_executable(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    return ::chmod(path.c_str(), st.st_mode & 0666) == 0;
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
