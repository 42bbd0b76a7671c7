/*
 * Checks a page's server address and stores it as app_url through update_config. The store
 * callback reports a change every time. The forget callback returns false when no address is set.
 */
#include "bridge/server_url.hpp"

#include "settings/config.hpp"
#include "shell/web_address.hpp"
#include "text/unicode.hpp"

namespace tarno_vesk {

std::optional<std::string> accepted_server_url(std::string_view url) {
    // White space around the address is dropped first, so both the size limit and the stored text
    // apply to the trimmed form.
    std::string_view trimmed = trim_white_space(url);
    // Only a real web address: one the web view would refuse would stop every later start.
    if (trimmed.size() > MAX_SERVER_URL_SIZE || !is_web_server_address(trimmed)) {
        return std::nullopt;
    }
    return std::string(trimmed);
}

ConfigUpdate store_server_url(const std::string& data_dir, std::string_view url,
                              const platform::Clock& clock) {
    auto accepted = accepted_server_url(url);
    // A refused address returns a default ConfigUpdate without calling update_config at all.
    if (!accepted) return {};
    return update_config(
        data_dir,
        [&](DesktopConfig& config) {
            config.app_url = std::move(*accepted);
            return true;
        },
        clock);
}

void forget_server_url(const std::string& data_dir) {
    // Uses update_config's default clock, and its result is discarded.
    update_config(data_dir, [](DesktopConfig& config) {
        if (!config.app_url) return false;
        config.app_url.reset();
        return true;
    });
}

}  // namespace tarno_vesk
