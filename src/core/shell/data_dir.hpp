// Where the program keeps everything: settings, backups and the browser profile.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/environment.hpp"

namespace tarno_vesk {

inline constexpr const char* DATA_DIR_VARIABLE = "TARNO_VESK_DATA_DIR";
inline constexpr const char* FALLBACK_DATA_DIR = "./tarno-vesk-data";

// The rule itself, over its three inputs: the variable, the local and the roaming folder.
std::string resolve_data_dir_from(const platform::EnvValue& variable,
                                  const std::optional<std::string>& local_folder,
                                  const std::optional<std::string>& roaming_folder);

// The rule over this machine's environment and folders. Never fails.
std::string resolve_data_dir();

// The browser profile folder in the data directory: cookies, local storage and caches of the
// web view, and small files of the program's own.
std::string profile_folder_path(const std::string& data_dir);

// Makes the data directory and its profile folder ready for a run: each is made where missing
// (with any missing parent, all for the user alone), must be a folder of the user's own that
// no other user may write to, and is made private with everything in it where an earlier
// version left it open to others. Nothing when both can be used; otherwise the one line that
// start-up writes to standard error before it ends, naming the folder and the reason.
std::optional<std::string> prepare_data_dir(const std::string& data_dir);

}  // namespace tarno_vesk
