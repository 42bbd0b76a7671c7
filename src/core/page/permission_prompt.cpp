/*
 * Turns permission requests from pages into Persian questions and titles, and into the strings
 * under which answers are stored. KIND_NAMES ties each PermissionKind to a name.
 * permission_store_kind writes that name, with a detail for some kinds; permission_kind_of_query
 * reads Permissions API names back into kinds; and permission_kind_title reads a stored string
 * back into a title. permission_question joins all the asks into one sentence, folding the capture
 * kinds into a single wish that lists their devices.
 */
#include "page/permission_prompt.hpp"

#include "text/unicode.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace tarno_vesk {
namespace {

struct KindName {
    PermissionKind kind;
    std::string_view name;
};

constexpr std::array<KindName, 11> KIND_NAMES = {{
    {PermissionKind::notifications, "notifications"},
    {PermissionKind::geolocation, "geolocation"},
    {PermissionKind::camera, "camera"},
    {PermissionKind::microphone, "microphone"},
    {PermissionKind::display_capture, "display-capture"},
    {PermissionKind::clipboard_read, "clipboard-read"},
    {PermissionKind::device_info, "device-info"},
    {PermissionKind::media_key_system, "media-key-system"},
    {PermissionKind::pointer_lock, "pointer-lock"},
    {PermissionKind::website_data_access, "website-data-access"},
    {PermissionKind::unknown, "unknown"},
}};

// The table is searched in order; a kind missing from it reads as "unknown".
std::string_view name_of(PermissionKind kind) {
    for (const auto& entry : KIND_NAMES) {
        if (entry.kind == kind) return entry.name;
    }
    return "unknown";
}

bool is_capture(PermissionKind kind) {
    return kind == PermissionKind::camera || kind == PermissionKind::microphone ||
           kind == PermissionKind::display_capture;
}

// The device a capture kind uses, as it reads after «از».
std::string_view device_of(PermissionKind kind) {
    // Any kind other than camera or microphone reads as the screen; in this file the function is
    // reached only for capture kinds.
    switch (kind) {
        case PermissionKind::camera:
            return "دوربین";
        case PermissionKind::microphone:
            return "میکروفون";
        default:
            break;
    }
    return "تصویر صفحهٔ نمایش";
}

// What the site wants to do, as it reads after «می‌خواهد».
std::string wish_of(const PermissionAsk& ask) {
    // The formatter miscounts the width of the zero-width non-joiner.
    // clang-format off
    switch (ask.kind) {
        case PermissionKind::notifications:
            return "اعلان‌هایش را روی صفحهٔ رایانه نشان دهد";
        case PermissionKind::geolocation:
            return "موقعیت مکانی شما را بداند";
        case PermissionKind::clipboard_read:
            return "متنی را که کپی کرده‌اید بخواند";
        case PermissionKind::device_info:
            return "نام دوربین‌ها و میکروفون‌های این رایانه را ببیند";
        case PermissionKind::media_key_system:
            return "محتوای قفل‌شده (DRM) را پخش کند";
        case PermissionKind::pointer_lock:
            return "نشانگر موس را پنهان کند و در صفحه نگه دارد";
        case PermissionKind::website_data_access:
            // The ask's detail names the other site and goes in through left_to_right_isolate, as
            // the origin does in the question.
            return "به " + left_to_right_isolate(ask.detail) +
                   " اجازه دهد کوکی‌ها و داده‌هایش را در این سایت به کار ببرد";
        case PermissionKind::camera:
        case PermissionKind::microphone:
        case PermissionKind::display_capture:
            return "از " + std::string(device_of(ask.kind)) + " استفاده کند";
        case PermissionKind::unknown:
            break;
    }
    return "به امکانی دسترسی داشته باشد که این برنامه آن را نمی‌شناسد";
    // clang-format on
}

// "a", "a و b", "a، b و c".
std::string listed(const std::vector<std::string>& items) {
    std::string out;
    for (size_t i = 0; i < items.size(); ++i) {
        // Each item after the first gets a separator: «و» before the last and the Persian comma
        // before the others. Three items give «a، b و c».
        if (i > 0) out += i + 1 == items.size() ? " و " : "، ";
        out += items[i];
    }
    return out;
}

}  // namespace

std::string permission_store_kind(const PermissionAsk& ask) {
    std::string kind(name_of(ask.kind));
    // Only these two kinds keep their detail, so each other site or unknown feature gets its own
    // stored answer. For example, website-data-access with detail x.test is stored as
    // "website-data-access:x.test".
    if (ask.kind == PermissionKind::website_data_access || ask.kind == PermissionKind::unknown) {
        kind += ":" + ask.detail;
    }
    return kind;
}

std::optional<PermissionKind> permission_kind_of_query(std::string_view name) {
    // The names of the Permissions API; "push" notifications need the same answer as others.
    if (name == "push") return PermissionKind::notifications;
    for (const auto& entry : KIND_NAMES) {
        // These three kinds are never returned for a query, even when the name matches their table
        // entry.
        if (entry.name == name && entry.kind != PermissionKind::website_data_access &&
            entry.kind != PermissionKind::unknown && entry.kind != PermissionKind::device_info) {
            return entry.kind;
        }
    }
    return std::nullopt;
}

std::string permission_question(std::string_view origin, const std::vector<PermissionAsk>& asks) {
    // Camera, microphone and screen asked for together read as one wish with their devices
    // listed: «از دوربین و میکروفون استفاده کند».
    std::vector<std::string> devices;
    std::vector<std::string> wishes;
    for (const auto& ask : asks) {
        // Devices are collected in the order of the asks. The capture wish still comes first in
        // the sentence, wherever its asks stood.
        if (is_capture(ask.kind)) devices.emplace_back(device_of(ask.kind));
    }
    if (!devices.empty()) wishes.push_back("از " + listed(devices) + " استفاده کند");
    for (const auto& ask : asks) {
        if (!is_capture(ask.kind)) wishes.push_back(wish_of(ask));
    }
    // An empty list still gives a sentence, built from the wish of a default-constructed ask.
    if (wishes.empty()) wishes.push_back(wish_of({}));
    std::string wish;
    for (size_t i = 0; i < wishes.size(); ++i) {
        // Unlike in listed(), every wish is joined with «و». For example, camera, notifications
        // and microphone give the device wish, then the notifications wish.
        wish += (i > 0 ? " و " : "") + wishes[i];
    }
    // clang-format off
    // Where the site that asks cannot be known, none is named.
    if (origin.empty()) return "این صفحه می‌خواهد " + wish + ".";
    return "سایت " + left_to_right_isolate(origin) + " می‌خواهد " + wish + ".";
    // clang-format on
}

std::string permission_kind_title(std::string_view store_kind) {
    // Only the first colon splits the name from the detail, so a detail holding colons, such as an
    // origin with a port, is kept whole.
    const size_t colon = store_kind.find(':');
    const std::string_view name = store_kind.substr(0, colon);
    const std::string_view detail =
        colon == std::string_view::npos ? std::string_view() : store_kind.substr(colon + 1);
    // The formatter miscounts the width of the zero-width non-joiner.
    // clang-format off
    if (name == "notifications") return "اعلان‌ها";
    if (name == "geolocation") return "موقعیت مکانی";
    if (name == "camera") return "دوربین";
    if (name == "microphone") return "میکروفون";
    if (name == "display-capture") return "تصویر صفحهٔ نمایش";
    if (name == "clipboard-read") return "خواندن متن کپی‌شده";
    if (name == "device-info") return "نام دوربین‌ها و میکروفون‌ها";
    if (name == "media-key-system") return "محتوای قفل‌شده (DRM)";
    if (name == "pointer-lock") return "نگه داشتن نشانگر موس";
    // A website-data-access string with an empty detail falls through to the general title.
    if (name == "website-data-access" && !detail.empty()) {
        return "کوکی‌های " + left_to_right_isolate(detail);
    }
    // Unknown kinds, and strings the checks above do not match, show the whole stored string after
    // the general label.
    return "درخواست دیگر: " + left_to_right_isolate(store_kind);
    // clang-format on
}

}  // namespace tarno_vesk
