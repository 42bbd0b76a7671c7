/*
 * Reads environment variables and finds the XDG base folders. An XDG variable counts only when it
 * holds an absolute path, and otherwise the folder is built under $HOME.
 */
#include "platform/environment.hpp"

#include <cstdlib>

#include "text/unicode.hpp"

namespace tarno_vesk::platform {
namespace {

std::optional<std::string> absolute_variable(const char* name) {
    const char* value = std::getenv(name);
    // A relative or unset value counts as absent, so the caller falls back to $HOME.
    if (value == nullptr || value[0] != '/') return std::nullopt;
    return std::string(value);
}

std::optional<std::string> home_subfolder(const char* sub) {
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] == '\0') return std::nullopt;
    std::string path = home;
    // A slash is added only when one is missing: "/h" and "/h/" both give "/h/.config".
    if (path.back() != '/') path += '/';
    return path + sub;
}

}  // namespace

EnvValue read_env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return {};
    // A value that is not valid UTF-8 reports its state, but its text is dropped.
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

}  // namespace tarno_vesk::platform
