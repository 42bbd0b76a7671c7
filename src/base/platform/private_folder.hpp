// Private folders of the program's own inside folders that belong to the user (the download
// folder), locked while in use so that a clean-up never takes one that is still wanted.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarno_vesk::platform {

// A private folder (mode 0700, named `prefix` + six random characters) that stays locked while
// this object lives, so that remove_stale_private_folders in this or another process leaves it
// alone. Destroying it removes the folder and the files in it.
struct PrivateFolder {
    std::string path;
    int lock_fd = -1;  // the folder itself, flock'ed

    PrivateFolder() = default;
    PrivateFolder(PrivateFolder&& other) noexcept;
    PrivateFolder& operator=(PrivateFolder&& other) noexcept;
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;
    ~PrivateFolder();
};

// Makes a new private folder in `parent`. Nothing, with the errno in `error`, when it cannot.
std::optional<PrivateFolder> make_private_folder(const std::string& parent, std::string_view prefix,
                                                 int* error = nullptr);

// Removes the private folders named `prefix` + six characters in `parent` that no living
// process holds locked (those of a run that died), with the files in them. Symbolic links,
// other users' folders and anything else are left alone.
void remove_stale_private_folders(const std::string& parent, std::string_view prefix);

}  // namespace tarno_vesk::platform
