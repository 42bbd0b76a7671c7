/*
 * Picks the start address from three sources in order, the environment variable, the stored
 * settings and then the built-in default, and records which one won.
 */
#include "shell/app_url.hpp"

#include "settings/config.hpp"
#include "text/unicode.hpp"

namespace tarno_vesk {

AppUrl resolve_app_url_from(const platform::EnvValue& variable,
                            const std::function<std::optional<std::string>()>& stored_url) {
    if (variable.state == platform::EnvState::text && !is_blank(variable.text)) {
        return {variable.text, AppUrlSource::variable};
    }
    if (auto stored = stored_url(); stored && !is_blank(*stored)) {
        return {std::move(*stored), AppUrlSource::settings};
    }
    return {DEFAULT_APP_URL, AppUrlSource::built_in};
}

AppUrl resolve_app_url(const std::string& data_dir) {
    // The lambda puts off reading the settings file until the variable is unset or blank.
    return resolve_app_url_from(platform::read_env(APP_URL_VARIABLE),
                                [&] { return load_config(data_dir).app_url; });
}

}  // namespace tarno_vesk
