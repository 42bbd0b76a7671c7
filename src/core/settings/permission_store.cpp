#include "settings/permission_store.hpp"

#include <algorithm>
#include <iterator>

#include "json/json_reader.hpp"
#include "json/json_writer.hpp"
#include "platform/files.hpp"

namespace tarno_vesk {
namespace {

constexpr std::string_view ALLOW = "allow";
constexpr std::string_view DENY = "deny";

// Reads the store from the reader's events. Depth 1 is the file's object, 2 its "permissions"
// list, 3 an entry of that list. Members other than the list, and members of an entry other
// than the three it needs, are skipped by the grammar alone; anything else that is not an
// entry costs that entry only.
struct PermissionsReader {
    enum class Member { other, origin, kind, decision };

    PermissionStore store;
    int depth = 0;         // containers open
    int ignored_from = 0;  // the depth of the container being passed over, 0 when none
    bool skip_next = false;
    bool seen_list = false;

    Member member = Member::other;
    PermissionRecord entry;
    std::string decision;
    unsigned found = 0;  // a bit for each member of the entry read so far
    bool entry_broken = false;

    bool skip_value() const { return skip_next; }

    bool key(std::string&& name) {
        skip_next = false;
        if (ignored_from != 0) {
            skip_next = true;
        } else if (depth == 1) {
            if (name != "permissions") {
                skip_next = true;
                return true;
            }
            if (seen_list) return false;
            seen_list = true;
        } else if (depth == 3) {
            member = name == "origin"     ? Member::origin
                     : name == "kind"     ? Member::kind
                     : name == "decision" ? Member::decision
                                          : Member::other;
            if (member == Member::other) {
                skip_next = true;
                return true;
            }
            const unsigned bit = 1u << static_cast<unsigned>(member);
            if ((found & bit) != 0) entry_broken = true;  // which of the two would count?
            found |= bit;
        }
        return true;
    }

    bool open(bool object) {
        ++depth;
        if (ignored_from != 0) return true;
        switch (depth) {
            case 1:
                return object;  // the file is one object
            case 2:
                return !object;  // only the value of "permissions" gets here: a list
            case 3:
                if (object) {
                    entry = {};
                    decision.clear();
                    found = 0;
                    entry_broken = false;
                } else {
                    ignored_from = depth;  // a list in the list is no entry
                }
                return true;
            default:
                entry_broken = true;  // origin, kind and decision are texts
                ignored_from = depth;
                return true;
        }
    }

    bool close() {
        if (ignored_from == depth) {
            ignored_from = 0;
        } else if (ignored_from == 0 && depth == 3) {
            finish_entry();
        }
        --depth;
        return true;
    }

    void finish_entry() {
        if (entry_broken || found != 0b1110 || entry.origin.empty() || entry.kind.empty()) return;
        if (decision != ALLOW && decision != DENY) return;
        remember_permission(store, entry.origin, entry.kind, decision == ALLOW);
    }

    bool scalar(std::string* text) {
        if (ignored_from != 0) return true;
        if (depth <= 1) return false;  // a bare value, or a "permissions" that is no list
        if (depth == 2) return true;   // an element of the list that is no entry: dropped
        if (text == nullptr) {
            entry_broken = true;
        } else if (member == Member::origin) {
            entry.origin = std::move(*text);
        } else if (member == Member::kind) {
            entry.kind = std::move(*text);
        } else {
            decision = std::move(*text);
        }
        return true;
    }

    bool begin_object() { return open(true); }
    bool begin_array() { return open(false); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    bool string(std::string&& value) { return scalar(&value); }
    bool number() { return scalar(nullptr); }
    bool boolean(bool) { return scalar(nullptr); }
    bool null() { return scalar(nullptr); }
};

}  // namespace

std::optional<bool> find_permission(const PermissionStore& store, std::string_view origin,
                                    std::string_view kind) {
    for (const auto& record : store.records) {
        if (record.origin == origin && record.kind == kind) return record.allowed;
    }
    return std::nullopt;
}

std::optional<bool> find_permissions(const PermissionStore& store, std::string_view origin,
                                     const std::vector<std::string>& kinds) {
    bool unanswered = kinds.empty();
    for (const auto& kind : kinds) {
        auto answer = find_permission(store, origin, kind);
        if (answer == false) return false;
        unanswered = unanswered || !answer;
    }
    if (unanswered) return std::nullopt;
    return true;
}

void remember_permission(PermissionStore& store, std::string_view origin, std::string_view kind,
                         bool allowed) {
    auto same = [&](const PermissionRecord& r) { return r.origin == origin && r.kind == kind; };
    auto found = std::find_if(store.records.begin(), store.records.end(), same);
    if (found != store.records.end()) {
        found->allowed = allowed;
    } else {
        store.records.push_back({std::string(origin), std::string(kind), allowed});
    }
}

std::vector<PermissionRecord> permissions_of(const PermissionStore& store,
                                             std::string_view origin) {
    std::vector<PermissionRecord> found;
    std::ranges::copy_if(store.records, std::back_inserter(found),
                         [&](const PermissionRecord& r) { return r.origin == origin; });
    return found;
}

bool forget_permission(PermissionStore& store, std::string_view origin, std::string_view kind) {
    return std::erase_if(store.records, [&](const PermissionRecord& r) {
               return r.origin == origin && r.kind == kind;
           }) > 0;
}

std::optional<PermissionStore> parse_permissions(std::string_view text) {
    PermissionsReader reader;
    if (!json::parse(text, reader)) return std::nullopt;
    return std::move(reader.store);
}

std::string format_permissions(const PermissionStore& store) {
    if (store.records.empty()) return "{\n  \"permissions\": []\n}\n";
    std::string out = "{\n  \"permissions\": [\n";
    for (size_t i = 0; i < store.records.size(); ++i) {
        const PermissionRecord& record = store.records[i];
        out += "    {\"origin\": ";
        json::append_string(out, record.origin);
        out += ", \"kind\": ";
        json::append_string(out, record.kind);
        out += ", \"decision\": \"";
        out += record.allowed ? ALLOW : DENY;
        out += i + 1 < store.records.size() ? "\"},\n" : "\"}\n";
    }
    out += "  ]\n}\n";
    return out;
}

PermissionStore load_permissions(const std::string& folder) {
    auto text = platform::read_whole_file(platform::path_join(folder, PERMISSIONS_FILE));
    if (!text) return {};
    return parse_permissions(*text).value_or(PermissionStore{});
}

bool save_permissions(const std::string& folder, const PermissionStore& store) {
    // The answers belong with the profile; should its folder have gone while the program ran,
    // it is made again rather than the answer lost.
    platform::create_dir_all(folder);
    return platform::replace_file(platform::path_join(folder, PERMISSIONS_FILE),
                                  format_permissions(store));
}

}  // namespace tarno_vesk
