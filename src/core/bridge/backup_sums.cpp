/*
 * Keeps the sums file and checks backups against it. json::parse feeds SumsReader event by event,
 * and the reader keeps only well-formed entries. format_backup_sums writes them back in a fixed
 * layout, and load/keep read and replace the file in the profile folder. check_file_sum rereads a
 * file and grades it against an expected sum, and check_backup_sum applies that to the backups
 * folder, recording a first sum for a backup that had none. Entries are keyed by name: a repeated
 * name overwrites the earlier entry in place.
 */
#include "bridge/backup_sums.hpp"

#include <algorithm>
#include <charconv>

#include "bridge/backups.hpp"
#include "json/json_reader.hpp"
#include "json/json_writer.hpp"
#include "platform/files.hpp"
#include "shell/data_dir.hpp"

namespace tarno_vesk {
namespace {

// Lowercase hexadecimal only, so a sum written in capitals drops its entry.
bool is_sha256(std::string_view text) {
    return text.size() == 64 && std::ranges::all_of(text, [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

// Depth 1 is the file's object, 2 its "backups" list, 3 an entry of that list; anything
// deeper, or of a type an entry member does not have, costs that entry only.
struct SumsReader {
    // The values 1 to 3 double as bit positions in `found`, so an entry with all three members has
    // found == 0b1110.
    enum class Member { other, name, size, sha256 };

    BackupSums sums;
    int depth = 0;
    // The depth at which an unwanted container opened. Every event is ignored until that same
    // depth closes; zero means nothing is being ignored.
    int ignored_from = 0;
    // Read by the parser through skip_value() right after key(). Members the reader never wants
    // get no value events at all.
    bool skip_next = false;
    bool seen_list = false;
    Member member = Member::other;
    BackupSum entry;
    unsigned found = 0;
    // Set when a member is repeated, has the wrong type, holds a container or has a bad size; the
    // entry is then dropped when it closes.
    bool broken = false;

    bool skip_value() const { return skip_next; }

    bool key(std::string&& name) {
        skip_next = false;
        if (ignored_from != 0) {
            skip_next = true;
        } else if (depth == 1) {
            if (name != "backups") {
                skip_next = true;
                return true;
            }
            // A second "backups" member fails the whole parse rather than merging two lists.
            if (seen_list) return false;
            seen_list = true;
        } else if (depth == 3) {
            member = name == "name"     ? Member::name
                     : name == "size"   ? Member::size
                     : name == "sha256" ? Member::sha256
                                        : Member::other;
            if (member == Member::other) {
                skip_next = true;
                return true;
            }
            const unsigned bit = 1u << static_cast<unsigned>(member);
            // For example, two "name" keys in one entry break it.
            if ((found & bit) != 0) broken = true;
            found |= bit;
        }
        return true;
    }

    bool open(bool object) {
        ++depth;
        if (ignored_from != 0) return true;
        // A top level that is not an object, or a "backups" value that is not a list, fails the
        // whole parse.
        if (depth == 1) return object;
        if (depth == 2) return !object;
        if (depth == 3 && object) {
            entry = {};
            found = 0;
            broken = false;
            return true;
        }
        // This is a non-object list element, or anything at depth 4 or deeper such as {"name":
        // ["x"]}. Only the entry in progress is marked broken, and the next entry's open resets
        // the mark.
        broken = true;
        ignored_from = depth;
        return true;
    }

    bool close() {
        if (ignored_from == depth) {
            ignored_from = 0;
        } else if (ignored_from == 0 && depth == 3 && !broken && found == 0b1110 &&
                   !entry.name.empty() && is_sha256(entry.sum.sha256)) {
            // Goes through set_backup_sum, so an entry whose name came earlier in the file
            // replaces that one.
            set_backup_sum(sums, std::move(entry));
        }
        --depth;
        return true;
    }

    bool value(std::string* text, const std::string_view* number) {
        if (ignored_from != 0) return true;
        // A scalar as the whole text, or as the "backups" value, fails the parse.
        if (depth <= 1) return false;
        // Scalars placed directly in the list are skipped without breaking anything.
        if (depth == 2) return true;
        if (member == Member::size) {
            // A size is a whole number of bytes: no sign, fraction or exponent.
            if (number == nullptr) {
                broken = true;
                return true;
            }
            const char* end = number->data() + number->size();
            const auto read = std::from_chars(number->data(), end, entry.sum.size);
            // Given "12.5", from_chars reads 12 and stops at '.', so ptr != end. Given "-1", it
            // fails with an error code, and a value past the integer's range gives
            // result_out_of_range.
            if (read.ec != std::errc() || read.ptr != end) broken = true;
        } else if (text == nullptr) {
            broken = true;
        } else if (member == Member::name) {
            entry.name = std::move(*text);
        } else {
            entry.sum.sha256 = std::move(*text);
        }
        return true;
    }

    bool begin_object() { return open(true); }
    bool begin_array() { return open(false); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    bool string(std::string&& text) { return value(&text, nullptr); }
    bool number(std::string_view text) { return value(nullptr, &text); }
    bool boolean(bool) { return value(nullptr, nullptr); }
    bool null() { return value(nullptr, nullptr); }
};

}  // namespace

std::optional<platform::FileSum> find_backup_sum(const BackupSums& sums, std::string_view name) {
    for (const BackupSum& entry : sums.entries) {
        if (entry.name == name) return entry.sum;
    }
    return std::nullopt;
}

void set_backup_sum(BackupSums& sums, BackupSum sum) {
    auto same = std::ranges::find(sums.entries, sum.name, &BackupSum::name);
    if (same != sums.entries.end()) {
        *same = std::move(sum);
    } else {
        sums.entries.push_back(std::move(sum));
    }
}

std::optional<BackupSums> parse_backup_sums(std::string_view text) {
    SumsReader reader;
    if (!json::parse(text, reader)) return std::nullopt;
    return std::move(reader.sums);
}

std::string format_backup_sums(const BackupSums& sums) {
    std::string out = "{\n  \"backups\": [";
    for (std::size_t i = 0; i < sums.entries.size(); ++i) {
        const BackupSum& entry = sums.entries[i];
        out += i == 0 ? "\n    {\"name\": " : ",\n    {\"name\": ";
        json::append_string(out, entry.name);
        out += ", \"size\": " + std::to_string(entry.sum.size) + ", \"sha256\": ";
        json::append_string(out, entry.sum.sha256);
        out += "}";
    }
    // With no entries the output is {"backups": []} on three lines.
    out += sums.entries.empty() ? "]\n}\n" : "\n  ]\n}\n";
    return out;
}

BackupSums load_backup_sums(const std::string& profile_folder) {
    auto text = platform::read_whole_file(platform::path_join(profile_folder, BACKUP_SUMS_FILE));
    if (!text) return {};
    // A file that fails to parse counts as empty, so the next keep_backup_sum replaces it with the
    // new entry alone.
    return parse_backup_sums(*text).value_or(BackupSums{});
}

bool keep_backup_sum(const std::string& profile_folder, BackupSum sum, int* error) {
    BackupSums sums = load_backup_sums(profile_folder);
    set_backup_sum(sums, std::move(sum));
    // The profile folder may not exist yet at the first backup.
    platform::create_dir_all(profile_folder);
    return platform::replace_file(platform::path_join(profile_folder, BACKUP_SUMS_FILE),
                                  format_backup_sums(sums), error);
}

SumCheck check_file_sum(const std::string& path, const std::optional<platform::FileSum>& expected) {
    SumCheck check;
    check.expected = expected;
    check.found = platform::sum_of_file(path, &check.error);
    // The state stays unreadable, with the errno that sum_of_file set.
    if (!check.found) return check;
    check.error = 0;
    check.state = !expected                   ? SumState::no_sum_yet
                  : *expected == *check.found ? SumState::sound
                                              : SumState::damaged;
    return check;
}

SumCheck check_backup_sum(const std::string& data_dir, const std::string& name) {
    const std::string profile = profile_folder_path(data_dir);
    SumCheck check = check_file_sum(platform::path_join(backups_folder_path(data_dir), name),
                                    find_backup_sum(load_backup_sums(profile), name));
    // The result of keeping is not checked. If the write fails, the check still reports
    // no_sum_yet, and the next check tries again.
    if (check.state == SumState::no_sum_yet) keep_backup_sum(profile, {name, *check.found});
    return check;
}

}  // namespace tarno_vesk
