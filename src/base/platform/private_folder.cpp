/*
 * Makes, holds and cleans up lock-guarded private folders. make_private_folder creates one with
 * mkdtemp and takes an exclusive flock on the folder's own descriptor, held in a PrivateFolder
 * whose destructor empties and removes it. remove_stale_private_folders tries that lock without
 * waiting, so it removes only folders no open descriptor holds. Emptying goes one level deep:
 * subfolders go only if already empty.
 */
#include "platform/private_folder.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

#include "platform/unique_fd.hpp"

namespace tarno_vesk::platform {
namespace {

// Removes what `dir` (an open folder) holds, files and empty folders, without following any
// link; what cannot be removed stays.
void empty_folder(int dir) {
    // fdopendir takes the descriptor it is given and closedir closes it, so a duplicate is listed
    // while `dir` stays open for the caller.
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
        // Unlinking a folder fails with EISDIR; it is then removed only if it is empty.
        if (::unlinkat(dir, entry->d_name, 0) != 0 && errno == EISDIR) {
            ::unlinkat(dir, entry->d_name, AT_REMOVEDIR);
        }
    }
    ::closedir(entries);
}

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

constexpr std::string_view RANDOM_PART = "XXXXXX";
constexpr int PRIVATE_FOLDER_ATTEMPTS = 10;

}  // namespace

PrivateFolder::PrivateFolder(PrivateFolder&& other) noexcept
    : path(std::move(other.path)), lock_fd(std::exchange(other.lock_fd, -1)) {}

PrivateFolder& PrivateFolder::operator=(PrivateFolder&& other) noexcept {
    if (this != &other) {
        // The old folder moves into `gone`, whose destructor removes it.
        PrivateFolder gone(std::move(*this));
        path = std::move(other.path);
        lock_fd = std::exchange(other.lock_fd, -1);
    }
    return *this;
}

PrivateFolder::~PrivateFolder() {
    if (lock_fd < 0) return;
    // The folder is emptied and removed while still locked; the lock ends only with the close.
    empty_folder(lock_fd);
    ::rmdir(path.c_str());
    ::close(lock_fd);  // the lock goes with it
}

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
        // A break here leaves lock_fd open, so leaving the loop destroys `folder` and removes the
        // folder just made.
        if (::flock(folder.lock_fd, LOCK_EX) != 0 || ::fstat(folder.lock_fd, &held) != 0) break;
        // The name must still lead to the locked folder; otherwise lock_fd is cleared first, so
        // the destructor leaves alone whatever now has that name.
        if (::lstat(path.c_str(), &named) == 0 && same_file(held, named)) return folder;
        ::close(std::exchange(folder.lock_fd, -1));
    }
    // errno of the last failing call, or EEXIST when it is zero.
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
        // Only names shaped as make_private_folder makes them: with prefix "dl-", nine characters
        // starting with "dl-".
        if (name.size() != prefix.size() + RANDOM_PART.size() || !name.starts_with(prefix)) {
            continue;
        }
        UniqueFd dir(::openat(parent_fd, entry->d_name,
                              O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
        struct stat st {};
        // O_DIRECTORY with O_NOFOLLOW refuses links and anything that is not a folder; folders of
        // other users are skipped.
        if (dir.get() < 0 || ::fstat(dir.get(), &st) != 0 || st.st_uid != ::geteuid()) continue;
        // A download under way holds its folder locked until it is done with it.
        if (::flock(dir.get(), LOCK_EX | LOCK_NB) != 0) continue;
        // The lock is held through the emptying and the removal, and ends when `dir` closes at the
        // end of this pass.
        empty_folder(dir.get());
        ::unlinkat(parent_fd, entry->d_name, AT_REMOVEDIR);
    }
    ::closedir(entries);  // closes parent_fd too
}

}  // namespace tarno_vesk::platform
