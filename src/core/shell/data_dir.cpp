#include "shell/data_dir.hpp"

#include <cerrno>
#include <cstring>

#include "platform/files.hpp"
#include "text/unicode.hpp"

namespace tarno_vesk {
namespace {

// Why `folder` cannot hold the program's data, or nothing when it can.
std::optional<std::string> folder_problem(const std::string& folder) {
    int made_error = 0;
    platform::create_dir_all(folder, &made_error);  // what stood in the way shows below
    int error = 0;
    switch (platform::private_folder_fault(folder, &error)) {
        case platform::FolderFault::none:
            return std::nullopt;
        case platform::FolderFault::missing:
            if (made_error == ENOTDIR) return std::string("a part of its path is not a folder");
            return std::string(std::strerror(made_error != 0 ? made_error : error));
        case platform::FolderFault::not_a_folder:
            return std::string("it is not a folder");
        case platform::FolderFault::other_owner:
            return std::string("it belongs to another user");
        case platform::FolderFault::open_to_others:
            return std::string("other users may write in it");
    }
    return std::nullopt;
}

}  // namespace

std::string resolve_data_dir_from(const platform::EnvValue& variable,
                                  const std::optional<std::string>& local_folder,
                                  const std::optional<std::string>& roaming_folder) {
    // A non-blank override is used exactly as given: trimming only decides whether it counts.
    if (variable.state == platform::EnvState::text && !is_blank(variable.text)) {
        return variable.text;
    }
    // Both per-user folders must be known; only the local one is used.
    if (local_folder && roaming_folder) {
        return platform::path_join(
            platform::path_join(platform::path_join(*local_folder, "quillmere"), "TarnoVesk"),
            "data");
    }
    return FALLBACK_DATA_DIR;
}

std::string resolve_data_dir() {
    return resolve_data_dir_from(platform::read_env(DATA_DIR_VARIABLE),
                                 platform::local_data_folder(), platform::roaming_data_folder());
}

std::string profile_folder_path(const std::string& data_dir) {
    return platform::path_join(data_dir, "webview2");
}

std::optional<std::string> prepare_data_dir(const std::string& data_dir) {
    // The data directory is judged before anything is made in it, and made private before the
    // profile folder is judged: a profile folder left open by an earlier version is fine then.
    if (auto problem = folder_problem(data_dir)) {
        return "cannot use the data directory " + data_dir + ": " + *problem;
    }
    platform::make_tree_private(data_dir);
    const std::string profile = profile_folder_path(data_dir);
    if (auto problem = folder_problem(profile)) {
        return "cannot use the browser profile folder " + profile + ": " + *problem;
    }
    // A profile folder elsewhere, through a link the user made, is made private on its own.
    platform::make_tree_private(profile);
    return std::nullopt;
}

}  // namespace tarno_vesk
