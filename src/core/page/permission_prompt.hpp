// What a site can ask permission for, the names its answers are kept under, and the Persian
// question the window asks the user.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarno_vesk {

enum class PermissionKind {
    notifications,
    geolocation,
    camera,
    microphone,
    display_capture,  // a picture of the screen
    clipboard_read,   // text copied in another program
    device_info,      // the names of the cameras and microphones
    media_key_system,
    pointer_lock,
    website_data_access,  // another site's cookies inside this one
    unknown,              // a request of a kind this program does not know
};

// One thing a request asks for. Two kinds need a detail that is part of the answer: the site
// that wants its data (website_data_access) and the engine's name for the request (unknown).
struct PermissionAsk {
    PermissionKind kind = PermissionKind::unknown;
    std::string detail;

    bool operator==(const PermissionAsk&) const = default;
};

// The name the answer is kept under in the permission store: "notifications", "camera", ...,
// "website-data-access:ads.example", "unknown:SomePermissionRequest".
std::string permission_store_kind(const PermissionAsk& ask);

// The kind a page's navigator.permissions.query() name stands for, or nothing for a name this
// program keeps no answers for.
std::optional<PermissionKind> permission_kind_of_query(std::string_view name);

// The question, one sentence: the site `origin` and what it asks for, or "this page" where the
// site is not known (empty). Names of sites are isolated so that they read left to right
// inside the Persian sentence.
std::string permission_question(std::string_view origin, const std::vector<PermissionAsk>& asks);

// What a kept answer is about, as a short Persian name for a list of a site's answers: the
// name an answer is kept under (permission_store_kind), a later version's kinds included.
std::string permission_kind_title(std::string_view store_kind);

}  // namespace tarno_vesk
