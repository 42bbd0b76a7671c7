// The answers the user gave to sites asking for a permission (notifications, location, camera
// and so on): one answer per site and kind, kept in permissions.json inside the browser profile
// folder so that a site is asked once, not at every start.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarno_vesk {

struct PermissionRecord {
    std::string origin;  // the site, as "https://shop.example" or "http://127.0.0.1:8080"
    std::string kind;    // what it asked for, as "notifications" or "camera"
    bool allowed = false;

    bool operator==(const PermissionRecord&) const = default;
};

struct PermissionStore {
    std::vector<PermissionRecord> records;  // in the order first answered

    bool operator==(const PermissionStore&) const = default;
};

inline constexpr const char* PERMISSIONS_FILE = "permissions.json";

// The remembered answer for `origin` and `kind`, or nothing when the user was never asked.
std::optional<bool> find_permission(const PermissionStore& store, std::string_view origin,
                                    std::string_view kind);

// The remembered answer for a request of several kinds at once (camera and microphone): allowed
// when each kind was allowed, denied when any was denied, nothing while one was never asked.
std::optional<bool> find_permissions(const PermissionStore& store, std::string_view origin,
                                     const std::vector<std::string>& kinds);

// Remembers an answer, replacing an earlier one for the same origin and kind.
void remember_permission(PermissionStore& store, std::string_view origin, std::string_view kind,
                         bool allowed);

// The answers kept for `origin`, in the order first answered.
std::vector<PermissionRecord> permissions_of(const PermissionStore& store, std::string_view origin);

// Forgets the answer for `origin` and `kind`, so the site is asked again the next time. False
// when there was none.
bool forget_permission(PermissionStore& store, std::string_view origin, std::string_view kind);

// The store in a file text, or nothing when the text is not a permissions file at all.
//
// The file is one JSON object whose "permissions" member is a list of
// {"origin": text, "kind": text, "decision": "allow" | "deny"} objects. Kinds are not judged
// here: a kind this version does not know (one a later version wrote) is kept and written back
// unchanged. An entry that cannot be read as an answer (a member missing or of another type,
// an empty origin or kind, another decision) is dropped alone; other members of the file and
// of the entries are skipped. Of two entries for one origin and kind, the later counts.
std::optional<PermissionStore> parse_permissions(std::string_view text);

// The file text: one entry a line, two-space indentation, LF line breaks, a final line break.
std::string format_permissions(const PermissionStore& store);

// The store kept in `folder`. Never fails: a missing, unreadable or broken file remembers
// nothing. Never writes.
PermissionStore load_permissions(const std::string& folder);

// Replaces the file in `folder` (made first when missing) by writing a temporary file beside it,
// flushing it and renaming it over the old one, so the file is always either the old one or the
// whole new one. False when the file could not be written; the old one is then left as it was.
bool save_permissions(const std::string& folder, const PermissionStore& store);

}  // namespace tarno_vesk
