#include "page/site_notifications.hpp"

#include <iterator>

#include "text/unicode.hpp"

namespace tarno_vesk {

std::string site_notification_title(std::string_view origin, std::string_view title) {
    // The formatter miscounts the width of the zero-width non-joiner.
    // clang-format off
    std::string site = origin.empty() ? std::string("یکی از سایت‌های این صفحه")
                                      : left_to_right_isolate(origin);
    // clang-format on
    if (title.empty()) return site;
    // The page's title is isolated too, so that a title in Latin letters cannot turn the line.
    return site + ": " + first_strong_isolate(title);
}

bool notification_allowed(NotificationLimit& limit, std::string_view site) {
    const auto now = limit.clock();
    const auto minute_ago = now - std::chrono::minutes(1);
    // Sites that showed nothing within the minute are forgotten, so the record stays small.
    for (auto entry = limit.shown.begin(); entry != limit.shown.end();) {
        auto& times = entry->second;
        while (!times.empty() && times.front() <= minute_ago)
            times.pop_front();
        entry = times.empty() ? limit.shown.erase(entry) : std::next(entry);
    }
    auto found = limit.shown.find(site);
    if (found != limit.shown.end() && found->second.size() >= NOTIFICATIONS_PER_MINUTE) {
        return false;
    }
    limit.shown[std::string(site)].push_back(now);
    return true;
}

}  // namespace tarno_vesk
