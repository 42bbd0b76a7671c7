#include "settings/config.hpp"

#include <cerrno>

#include "json/json_reader.hpp"
#include "json/json_writer.hpp"
#include "platform/clock.hpp"
#include "platform/files.hpp"

namespace tarno_vesk {
namespace {

constexpr const char* CONFIG_FILE = "config.json";
constexpr const char* UNREADABLE_STAMP_FORMAT = "%Y%m%d-%H%M%S";

// Reads the record, in object or positional form, from the reader's events. Members other
// than the two known ones are skipped by the grammar alone: whatever a person or another
// program added there (deep nesting, huge numbers, lone surrogate escapes) must not cost the
// stored address and the backups list.
struct ConfigReader {
    enum class Slot { none, app_url, backups, ignored };

    DesktopConfig config;
    int depth = 0;
    bool positional = false;
    int positional_index = 0;  // elements seen at the top of the positional form
    Slot slot = Slot::none;    // what the value now being read at depth 1 (or 2) fills
    bool seen_app_url = false;
    bool seen_backups = false;

    bool top_value_starts() {
        if (!positional) return true;
        ++positional_index;
        slot = positional_index == 1   ? Slot::app_url
               : positional_index == 2 ? Slot::backups
                                       : Slot::none;
        return positional_index <= 2;
    }
    bool begin_object() {
        if (depth == 0) return ++depth, true;
        if (depth == 1 && !top_value_starts()) return false;
        if (depth == 1 && slot != Slot::ignored) return false;  // neither field is an object
        if (depth == 2 && slot == Slot::backups) return false;  // entries must be strings
        return ++depth, true;
    }
    bool begin_array() {
        if (depth == 0) {
            positional = true;
            return ++depth, true;
        }
        if (depth == 1 && !top_value_starts()) return false;
        if (depth == 1 && slot == Slot::app_url) return false;
        if (depth == 1 && slot == Slot::backups) seen_backups = true;
        if (depth == 2 && slot == Slot::backups) return false;  // entries must be strings
        return ++depth, true;
    }
    bool end_container() {
        --depth;
        if (depth == 0) return positional ? positional_index == 2 : seen_backups;
        return true;
    }
    bool skip_value() const { return depth == 1 && !positional && slot == Slot::ignored; }
    bool end_object() { return end_container(); }
    bool end_array() { return end_container(); }
    bool key(std::string&& name) {
        if (depth != 1) return true;
        if (name == "app_url") {
            if (seen_app_url) return false;
            seen_app_url = true;
            slot = Slot::app_url;
        } else if (name == "backups") {
            if (seen_backups) return false;
            slot = Slot::backups;
        } else {
            slot = Slot::ignored;
        }
        return true;
    }
    // A scalar at the top of the record, or an entry of the backups list.
    bool scalar(std::string* text, bool is_null) {
        if (depth == 0) return false;
        if (depth == 1 && !top_value_starts()) return false;
        if (depth == 1 && slot == Slot::app_url) {
            if (text != nullptr) config.app_url = std::move(*text);
            return text != nullptr || is_null;
        }
        if (depth == 1) return slot == Slot::ignored;
        if (depth == 2 && slot == Slot::backups) {
            if (text == nullptr) return false;
            config.backups.push_back(std::move(*text));
        }
        return true;
    }
    bool string(std::string&& value) { return scalar(&value, false); }
    bool number() { return scalar(nullptr, false); }
    bool boolean(bool) { return scalar(nullptr, false); }
    bool null() { return scalar(nullptr, true); }
};

void append_line(std::string& out, int indent, std::string_view text) {
    out.append(static_cast<size_t>(indent), ' ');
    out.append(text);
}

}  // namespace

std::optional<DesktopConfig> parse_config(std::string_view text) {
    ConfigReader reader;
    if (!json::parse(text, reader)) return std::nullopt;
    return std::move(reader.config);
}

std::string format_config(const DesktopConfig& config) {
    std::string out = "{\n  \"app_url\": ";
    if (config.app_url) {
        json::append_string(out, *config.app_url);
    } else {
        out += "null";
    }
    out += ",\n  \"backups\": ";
    if (config.backups.empty()) {
        out += "[]";
    } else {
        out += "[\n";
        for (size_t i = 0; i < config.backups.size(); ++i) {
            append_line(out, 4, "");
            json::append_string(out, config.backups[i]);
            out += i + 1 < config.backups.size() ? ",\n" : "\n";
        }
        append_line(out, 2, "]");
    }
    out += "\n}";
    return out;
}

DesktopConfig load_config(const std::string& data_dir) {
    return read_config(data_dir).config;
}

LoadedConfig read_config(const std::string& data_dir) {
    int error = 0;
    auto text = platform::read_whole_file(platform::path_join(data_dir, CONFIG_FILE), &error);
    // Nothing there (or no data directory at all) is no settings yet, not unreadable ones.
    if (!text) return {{}, error != ENOENT && error != ENOTDIR};
    auto config = parse_config(*text);
    if (!config) return {{}, true};
    return {std::move(*config), false};
}

bool save_config(const std::string& data_dir, const DesktopConfig& config, int* error) {
    // config.json is always the old file or the complete new one, even after a power loss.
    return platform::replace_file(platform::path_join(data_dir, CONFIG_FILE), format_config(config),
                                  error);
}

std::string unreadable_config_name(std::string_view stamp, unsigned counter) {
    std::string name = CONFIG_FILE;
    name += ".unreadable-";
    name.append(stamp);
    if (counter > 0) name += "-" + std::to_string(counter);
    return name;
}

ConfigUpdate update_config(const std::string& data_dir,
                           const std::function<bool(DesktopConfig&)>& change,
                           const platform::Clock& clock) {
    LoadedConfig loaded = read_config(data_dir);
    ConfigUpdate update;
    if (!change(loaded.config)) return update;
    if (loaded.unreadable) {
        // The stored address and backups list may be in there, for a person or a newer
        // version to read; the new file starts from the defaults.
        const std::string stamp = platform::local_time(clock(), UNREADABLE_STAMP_FORMAT);
        auto kept = platform::rename_to_free_name(
            platform::path_join(data_dir, CONFIG_FILE), data_dir,
            [&](unsigned counter) { return unreadable_config_name(stamp, counter); },
            &update.error);
        if (!kept) {
            update.failed = true;
            return update;
        }
        update.unreadable_kept_as = std::move(*kept);
    }
    update.failed = !save_config(data_dir, loaded.config, &update.error);
    return update;
}

}  // namespace tarno_vesk
