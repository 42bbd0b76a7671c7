// Notifications that sites' pages show on the desktop: what their title says of the site, and
// how many a site may show, so that none can pass for the program's own or bury the desktop.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace tarno_vesk {

// The title of a notification of `origin` ("http://host:port"; empty where the page holds
// frames of other sites and it cannot be known which one showed it), naming the site before
// the page's own title.
std::string site_notification_title(std::string_view origin, std::string_view title);

inline constexpr std::size_t NOTIFICATIONS_PER_MINUTE = 5;

// How many notifications each site showed within the last minute, by a clock of the caller's.
struct NotificationLimit {
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    Clock clock = [] { return std::chrono::steady_clock::now(); };
    std::map<std::string, std::deque<std::chrono::steady_clock::time_point>, std::less<>> shown;
};

// Whether `site` may show one more notification now; counted when it may. A site that has shown
// NOTIFICATIONS_PER_MINUTE within the last minute may not; the rest are dropped, not delayed.
bool notification_allowed(NotificationLimit& limit, std::string_view site);

}  // namespace tarno_vesk
