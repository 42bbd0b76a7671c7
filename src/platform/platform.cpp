/*
 * Wraps the POSIX calls the program needs for files, folders, the environment, child processes and
 * the graphics devices. Files are written whole and flushed before they get their name:
 * replace_file renames a flushed temporary over a path, while NewFile writes into a locked
 * temporary that publish renames to the first free name rename_to_free_name finds. NewFile and
 * PrivateFolder hold an flock on what they create for as long as they own it, and
 * remove_stale_temp_files and remove_stale_private_folders remove only what they can lock without
 * waiting, so a clean-up in another process leaves work under way alone.
 */
#include "platform/platform.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <utility>

#include "shell/unicode.hpp"

// Passed to execve in start_detached, so a started program gets this process's environment.
extern char** environ;

namespace tarno_vesk::platform {
namespace {

// Closes a descriptor on every path out of a function.
struct Fd {
    // -1 means nothing is owned. Copies are deleted so that two objects never close the same
    // descriptor.
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// Loops over partial writes and retries EINTR. A write that returns 0 fails with errno untouched,
// which NewFile::write relies on.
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

// "receipt" gives ".", "/receipt" gives "/", "/a/b" gives "/a".
std::string parent_folder(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// A rename is only durable once the folder holding the names is flushed too.
void sync_folder(const std::string& folder) {
    // A folder that cannot be opened or flushed is passed over: the rename has already happened.
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.fd >= 0) sync_fd(dir.fd);
}

// An unset or relative value yields nothing, so the caller falls back to a folder under HOME.
std::optional<std::string> absolute_variable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] != '/') return std::nullopt;
    return std::string(value);
}

std::optional<std::string> home_subfolder(const char* sub) {
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] == '\0') return std::nullopt;
    std::string path = home;
    // "/home/u" and "/home/u/" both give "/home/u/.local/share".
    if (path.back() != '/') path += '/';
    return path + sub;
}

// stat follows links, so a link to an executable regular file counts too.
bool is_executable_file(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

// An unset variable gives a default EnvValue; a value that is not valid UTF-8 is reported as such
// with no text.
EnvValue read_env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return {};
    if (!is_valid_utf8(value)) return {EnvState::not_unicode, {}};
    return {EnvState::text, value};
}

std::optional<std::string> local_data_folder() {
    if (auto xdg = absolute_variable("XDG_DATA_HOME")) return xdg;
    return home_subfolder(".local/share");
}

std::optional<std::string> roaming_data_folder() {
    if (auto xdg = absolute_variable("XDG_CONFIG_HOME")) return xdg;
    return home_subfolder(".config");
}

// Makes each prefix that ends at a '/': "/a/b" tries "/a" then "/a/b". The search starts past
// index 0, so a leading '/' is never a prefix on its own, and doubled slashes are skipped. The
// result is true only when the whole path ends up a directory.
bool create_dir_all(const std::string& path) {
    if (path.empty()) return false;
    std::string prefix;
    size_t pos = 0;
    while (pos != std::string::npos) {
        pos = path.find('/', pos + 1);
        prefix = path.substr(0, pos);
        if (prefix.empty() || prefix.back() == '/') continue;
        // An existing component is fine; any other failure is tolerated only when the component
        // still exists.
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

// Reads in 64 KiB pieces. A read error other than EINTR yields nothing rather than part of the
// file.
std::optional<std::string> read_whole_file(const std::string& path) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.fd < 0) return std::nullopt;
    std::string content;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd.fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) return content;
        content.append(buffer, static_cast<size_t>(n));
    }
}

bool write_file_synced(const std::string& path, std::string_view bytes) {
    // Creates or truncates; the mode 0666 is narrowed by the umask.
    Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (fd.fd < 0) return false;
    if (!write_all(fd.fd, bytes) || !sync_fd(fd.fd)) return false;
    // The descriptor is taken from Fd and closed here, so a failing close is reported and Fd does
    // not close it a second time.
    int raw = fd.fd;
    fd.fd = -1;
    return ::close(raw) == 0;
}

// The temporary is flushed before the rename, and the rename swaps the name in one step, so a
// reader of `path` sees either the old content or all of the new.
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
    // RENAME_NOREPLACE makes the kernel fail with EEXIST instead of replacing a file that already
    // has the name.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return PlaceResult::placed;
    }
    if (errno == EEXIST) return PlaceResult::name_taken;
    // EINVAL or ENOSYS means the file system or kernel lacks the flag; any other error is a real
    // failure.
    if (errno != EINVAL && errno != ENOSYS) return PlaceResult::failed;
    // File systems without RENAME_NOREPLACE: a hard link never replaces either.
    if (::link(from.c_str(), to.c_str()) != 0) {
        return errno == EEXIST ? PlaceResult::name_taken : PlaceResult::failed;
    }
    ::unlink(from.c_str());
    return PlaceResult::placed;
}

constexpr std::string_view TEMP_SUFFIX = ".tmp";
// Caps the counters rename_to_free_name passes to name_for at 0 to 99999.
constexpr unsigned MAX_NAME_ATTEMPTS = 100000;

}  // namespace

// mkostemps fills the six X's with random characters and keeps ".tmp" after them, and creates the
// file only if the name is new; a prefix "save-" gives names like "folder/save-Qz81kA.tmp".
NewFile::NewFile(const std::string& folder, std::string_view temp_prefix) : folder_(folder) {
    if (folder_.empty() || folder_.back() != '/') folder_ += '/';
    temp_ = folder_;
    temp_.append(temp_prefix);
    temp_ += "XXXXXX";
    temp_.append(TEMP_SUFFIX);
    fd_ = ::mkostemps(temp_.data(), static_cast<int>(TEMP_SUFFIX.size()), O_CLOEXEC);
    // With temp_ cleared the destructor removes nothing, and error_ makes every later call fail.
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

// An unpublished temporary is removed. Closing the descriptor releases the lock, only after
// publish has renamed the file.
NewFile::~NewFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!temp_.empty()) ::unlink(temp_.c_str());
}

// Keeps the first cause only; a cause of 0 becomes EIO so that error_ is never 0 after a failure.
// Returns false for use after `||`.
bool NewFile::fail(int cause) {
    if (error_ == 0) error_ = cause != 0 ? cause : EIO;
    return false;
}

bool NewFile::write(std::string_view bytes) {
    if (error_ != 0) return false;
    // Cleared so that a write that made no progress ends up as EIO in fail rather than a stale
    // errno.
    errno = 0;
    // A write that made no progress leaves errno alone.
    return write_all(fd_, bytes) || fail(errno);
}

// Also moves the offset to `size`, so the next write continues there; truncate(0) starts the
// content over.
bool NewFile::truncate(std::size_t size) {
    if (error_ != 0) return false;
    const auto offset = static_cast<off_t>(size);
    if (::ftruncate(fd_, offset) != 0 || ::lseek(fd_, offset, SEEK_SET) != offset) {
        return fail(errno);
    }
    return true;
}

// The data is flushed before the file gets its name, so a file found under its name holds all its
// bytes.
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
    // The file now lives under its new name, so the destructor must not unlink the temporary name.
    temp_.clear();  // it has its name now
    return placed;
}

// A failed write is recorded in the NewFile, so publish then returns nothing and `error` gets the
// write's cause.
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

// Tries name_for(0), name_for(1) and so on, skipping taken names and stopping at any other
// failure. errno is cleared first so that the error reported is that of the last attempt; when all
// 100000 names are taken it is EEXIST.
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
        // Makes the new name durable before the path is handed back.
        sync_folder(folder);
        return target;
    }
    if (error != nullptr) *error = errno != 0 ? errno : EEXIST;
    return std::nullopt;
}

namespace {

// Removes what `dir` (an open folder) holds, files and empty folders, without following any
// link; what cannot be removed stays.
void empty_folder(int dir) {
    // fdopendir takes its descriptor and closedir closes it, so a copy is listed and the caller
    // keeps `dir`.
    int listing = ::dup(dir);
    if (listing < 0) return;
    DIR* entries = ::fdopendir(listing);
    if (entries == nullptr) {
        ::close(listing);
        return;
    }
    while (const dirent* entry = ::readdir(entries)) {
        std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        // unlinkat with no flag removes files and links without following them and fails with
        // EISDIR on a folder; the folder is then removed only if it is empty, so nested contents
        // stay.
        if (::unlinkat(dir, entry->d_name, 0) != 0 && errno == EISDIR) {
            ::unlinkat(dir, entry->d_name, AT_REMOVEDIR);
        }
    }
    ::closedir(entries);
}

// Equal device and inode numbers mean the same file, whatever its names.
bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

constexpr std::string_view RANDOM_PART = "XXXXXX";
constexpr int PRIVATE_FOLDER_ATTEMPTS = 10;

}  // namespace

// The source is left owning nothing (lock_fd -1), so its destructor does nothing.
PrivateFolder::PrivateFolder(PrivateFolder&& other) noexcept
    : path(std::move(other.path)), lock_fd(std::exchange(other.lock_fd, -1)) {}

PrivateFolder& PrivateFolder::operator=(PrivateFolder&& other) noexcept {
    if (this != &other) {
        // `gone` takes over what this object held, so it is emptied and removed as the destructor
        // would do, before the other's folder is taken.
        PrivateFolder gone(std::move(*this));
        path = std::move(other.path);
        lock_fd = std::exchange(other.lock_fd, -1);
    }
    return *this;
}

// A lock_fd of -1 means nothing is owned. The contents go through the descriptor and the folder by
// its path; closing the descriptor then releases the lock.
PrivateFolder::~PrivateFolder() {
    if (lock_fd < 0) return;
    empty_folder(lock_fd);
    ::rmdir(path.c_str());
    ::close(lock_fd);  // the lock goes with it
}

// mkdtemp makes the folder with mode 0700 under a fresh random name, and O_NOFOLLOW refuses a link
// put in its place.
std::optional<PrivateFolder> make_private_folder(const std::string& parent, std::string_view prefix,
                                                 int* error) {
    std::string base = parent;
    if (base.empty() || base.back() != '/') base += '/';
    for (int attempt = 0; attempt < PRIVATE_FOLDER_ATTEMPTS; ++attempt) {
        std::string path = base;
        path.append(prefix);
        path.append(RANDOM_PART);
        if (::mkdtemp(path.data()) == nullptr) break;
        PrivateFolder folder;
        folder.path = path;
        folder.lock_fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (folder.lock_fd < 0) break;
        // Another process's clean-up may take the folder between its creation and the lock;
        // then it is gone from under its name, and another one is made.
        struct stat held {
        }, named{};
        if (::flock(folder.lock_fd, LOCK_EX) != 0 || ::fstat(folder.lock_fd, &held) != 0) break;
        // The name is checked after the lock: if it still names the locked folder, no clean-up can
        // take it any more; otherwise a new folder is tried, up to 10 times.
        if (::lstat(path.c_str(), &named) == 0 && same_file(held, named)) return folder;
        ::close(std::exchange(folder.lock_fd, -1));
    }
    // errno is that of the failing call, or EEXIST if no attempt set one.
    if (error != nullptr) *error = errno != 0 ? errno : EEXIST;
    return std::nullopt;
}

void remove_stale_private_folders(const std::string& parent, std::string_view prefix) {
    int parent_fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent_fd < 0) return;
    DIR* entries = ::fdopendir(parent_fd);
    if (entries == nullptr) {
        ::close(parent_fd);
        return;
    }
    while (const dirent* entry = ::readdir(entries)) {
        std::string_view name = entry->d_name;
        // Only names of exactly `prefix` followed by six characters, the shape make_private_folder
        // creates.
        if (name.size() != prefix.size() + RANDOM_PART.size() || !name.starts_with(prefix)) {
            continue;
        }
        Fd dir(::openat(parent_fd, entry->d_name,
                        O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
        struct stat st {};
        // O_NOFOLLOW skips links and O_NONBLOCK keeps the open from waiting; folders owned by
        // another user are left alone.
        if (dir.fd < 0 || ::fstat(dir.fd, &st) != 0 || st.st_uid != ::geteuid()) continue;
        // A download under way holds its folder locked until it is done with it.
        if (::flock(dir.fd, LOCK_EX | LOCK_NB) != 0) continue;
        // The lock was taken without waiting, so no owner holds this folder; it is emptied and
        // then removed by name.
        empty_folder(dir.fd);
        ::unlinkat(parent_fd, entry->d_name, AT_REMOVEDIR);
    }
    ::closedir(entries);  // closes parent_fd too
}

// lstat refuses a link and anything but a regular file. The mask drops every execute bit along
// with setuid, setgid and sticky: 0755 becomes 0644.
bool make_not_executable(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    return ::chmod(path.c_str(), st.st_mode & 0666) == 0;
}

// Checks in order whether the folder exists, is a folder, is on a writable file system, can be
// entered and written by this process, and has free blocks for unprivileged users; 0 when none of
// these fails.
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
        // Only names of the shape NewFile makes: the prefix, six random characters, then ".tmp".
        if (name.size() != temp_prefix.size() + 6 + TEMP_SUFFIX.size() ||
            !name.starts_with(temp_prefix) || !name.ends_with(TEMP_SUFFIX)) {
            continue;
        }
        std::string path = base + std::string(name);
        // O_NOFOLLOW refuses a link, and O_NONBLOCK keeps the open from hanging on a pipe or
        // device that has the name.
        Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
        if (fd.fd < 0) continue;
        struct stat st {};
        if (::fstat(fd.fd, &st) != 0 || !S_ISREG(st.st_mode)) continue;
        // A writer holds its temporary file locked until it is published.
        if (::flock(fd.fd, LOCK_EX | LOCK_NB) == 0) ::unlink(path.c_str());
    }
    ::closedir(dir);
}

std::string local_time_now(const char* pattern) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[64];
    // strftime returns 0 when the text does not fit in 64 bytes, which gives an empty string.
    size_t n = std::strftime(text, sizeof text, pattern, &local);
    return std::string(text, n);
}

// Only absolute entries are searched, in order: "/usr/bin:bin:/bin" with "lp" tries "/usr/bin/lp",
// then "/bin/lp". Empty and relative entries are skipped.
std::optional<std::string> find_program(std::string_view name, std::string_view path_list) {
    while (true) {
        auto colon = path_list.find(':');
        std::string_view entry = path_list.substr(0, colon);
        if (!entry.empty() && entry.front() == '/') {
            std::string candidate(entry);
            if (candidate.back() != '/') candidate += '/';
            candidate.append(name);
            if (is_executable_file(candidate)) return candidate;
        }
        if (colon == std::string_view::npos) return std::nullopt;
        path_list.remove_prefix(colon + 1);
    }
}

bool start_detached(const std::string& program, const std::vector<std::string>& args) {
    // Everything the children need is prepared before fork: after it only async-signal-safe
    // calls are allowed, as the GTK process has other threads.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    // The intermediate child starts the program and exits at once; waiting for it is short,
    // and the program, orphaned, is reaped by init instead of lingering as our zombie.
    pid_t middle = ::fork();
    // The first fork failing is reported as a failure to start.
    if (middle < 0) return false;
    if (middle == 0) {
        pid_t child = ::fork();
        if (child == 0) {
            ::close_range(3, ~0U, 0);  // only the standard streams are the program's business
            ::execve(program.c_str(), argv.data(), environ);
            ::_exit(127);
        }
        ::_exit(child < 0 ? 1 : 0);
    }
    int status = 0;
    // Waits only for the intermediate child, which exits right after its fork.
    while (::waitpid(middle, &status, 0) < 0) {
        if (errno != EINTR) return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Hands heap memory that malloc holds free back to the system.
void release_free_memory() {
    ::malloc_trim(0);
}

namespace {

constexpr std::string_view RENDER_NODE_PREFIX = "renderD";
constexpr const char* NVIDIA_DRIVER = "nvidia";

// The number of "renderD128", or -1 for any other name.
long render_node_number(std::string_view name) {
    if (!name.starts_with(RENDER_NODE_PREFIX) || name.size() == RENDER_NODE_PREFIX.size()) {
        return -1;
    }
    long number = 0;
    for (char c : name.substr(RENDER_NODE_PREFIX.size())) {
        if (c < '0' || c > '9' || number > 1000000) return -1;
        number = number * 10 + (c - '0');
    }
    return number;
}

// The last component of the symlink at `path`, or nothing when it is not a symlink.
std::string link_target_name(const std::string& path) {
    char target[4096];
    ssize_t n = ::readlink(path.c_str(), target, sizeof target);
    if (n <= 0 || static_cast<size_t>(n) == sizeof target) return {};
    std::string_view text(target, static_cast<size_t>(n));
    auto slash = text.find_last_of('/');
    return std::string(slash == std::string_view::npos ? text : text.substr(slash + 1));
}

}  // namespace

std::vector<RenderNode> render_nodes(const std::string& drm_class) {
    std::vector<std::pair<long, RenderNode>> found;
    DIR* dir = ::opendir(drm_class.c_str());
    if (dir == nullptr) return {};
    std::string base = drm_class;
    if (base.back() != '/') base += '/';
    while (const dirent* entry = ::readdir(dir)) {
        long number = render_node_number(entry->d_name);
        if (number < 0) continue;
        std::string name = entry->d_name;
        // The driver is the name of the device's driver link, or empty when that link cannot be
        // read.
        std::string driver = link_target_name(base + name + "/device/driver");
        found.push_back({number, {std::move(name), std::move(driver)}});
    }
    ::closedir(dir);
    // Sorted by number, so renderD128 comes before renderD129 whatever order readdir gives.
    std::sort(found.begin(), found.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<RenderNode> nodes;
    for (auto& [number, node] : found)
        nodes.push_back(std::move(node));
    return nodes;
}

// With PRIME offload the first node driven by nvidia is chosen; otherwise, or when there is none,
// the lowest-numbered node.
std::optional<RenderNode> render_node_in_use(const std::vector<RenderNode>& nodes,
                                             bool prime_offload) {
    if (nodes.empty()) return std::nullopt;
    if (prime_offload) {
        for (const RenderNode& node : nodes) {
            if (node.driver == NVIDIA_DRIVER) return node;
        }
    }
    return nodes.front();
}

bool nvidia_driver_renders(const std::string& drm_class, bool prime_offload) {
    auto node = render_node_in_use(render_nodes(drm_class), prime_offload);
    return node && node->driver == NVIDIA_DRIVER;
}

// True when /dev/dri lists any entry starting with "renderD"; a folder that cannot be opened
// counts as none.
bool has_gpu_render_node() {
    DIR* dir = ::opendir("/dev/dri");
    if (dir == nullptr) return false;
    bool found = false;
    while (const dirent* entry = ::readdir(dir)) {
        if (std::string_view(entry->d_name).starts_with("renderD")) found = true;
    }
    ::closedir(dir);
    return found;
}

// Groups an errno into the kinds of write failure the program tells apart; anything unlisted is
// `other`.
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
