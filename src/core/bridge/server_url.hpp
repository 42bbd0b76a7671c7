// Remembering another server address for the next start.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "settings/config.hpp"

namespace tarno_vesk {

// The longest address a page may store, in bytes: far beyond any real one, and short enough
// for every start to show it.
inline constexpr std::size_t MAX_SERVER_URL_SIZE = 64 * 1024;

// The address to store for a page's request, or nothing when it is refused.
std::optional<std::string> accepted_server_url(std::string_view url);

// Stores the accepted address as app_url; a refused address touches nothing. Says how the save
// went, for the window.
ConfigUpdate store_server_url(const std::string& data_dir, std::string_view url,
                              const platform::Clock& clock = platform::system_clock());

// Drops the stored address, keeping the backups list, so the next start loads the built-in
// one. Settings that cannot be read hold no address to drop and are left alone.
void forget_server_url(const std::string& data_dir);

}  // namespace tarno_vesk
