// The environment the program was started with: variables and the XDG base folders.
#pragma once

#include <optional>
#include <string>

namespace tarno_vesk::platform {

// An environment variable, telling apart "not set", "set but not UTF-8" and a text.
enum class EnvState { unset, not_unicode, text };
struct EnvValue {
    EnvState state = EnvState::unset;
    std::string text;
};
EnvValue read_env(const char* name);

// The XDG data home ($XDG_DATA_HOME when absolute, else $HOME/.local/share) and the XDG
// config home ($XDG_CONFIG_HOME when absolute, else $HOME/.config); nothing when neither
// source is available.
std::optional<std::string> local_data_folder();
std::optional<std::string> roaming_data_folder();

}  // namespace tarno_vesk::platform
