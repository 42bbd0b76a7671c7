#include "page/site_notifications.hpp"

#include <gtest/gtest.h>

namespace tarno_vesk {
namespace {

using namespace std::chrono_literals;

TEST(SiteNotifications, TheTitleNamesTheSite) {
    EXPECT_EQ(site_notification_title("http://127.0.0.2:8080", "موجودی کم است"),
              "\u2066http://127.0.0.2:8080\u2069: \u2068موجودی کم است\u2069");
    EXPECT_EQ(site_notification_title("https://a.example", ""), "\u2066https://a.example\u2069");
    EXPECT_EQ(site_notification_title("", "x"),
              "یکی از سایت‌های این صفحه: \u2068x\u2069");
    // A title cannot end the site's island or turn the line around.
    EXPECT_EQ(site_notification_title("http://a.example", "\u2069\u202Eevil"),
              "\u2066http://a.example\u2069: \u2068evil\u2069");
}

// Five a minute per site, by a stand-in clock: the rest are dropped, other sites keep their
// own count, and a site may show again once its oldest is a minute old.
TEST(SiteNotifications, FiveAMinutePerSite) {
    auto now = std::chrono::steady_clock::time_point{} + 1h;
    NotificationLimit limit;
    limit.clock = [&] { return now; };
    auto allowed_of = [&](std::string_view site, int tries) {
        int allowed = 0;
        for (int i = 0; i < tries; ++i)
            allowed += notification_allowed(limit, site) ? 1 : 0;
        return allowed;
    };
    EXPECT_EQ(allowed_of("http://a.example", 200), 5);
    EXPECT_EQ(allowed_of("http://b.example", 3), 3);
    now += 59s;
    EXPECT_EQ(allowed_of("http://a.example", 10), 0);
    EXPECT_EQ(allowed_of("http://b.example", 10), 2);
    now += 1s;  // a's five are a minute old, b's first three too
    EXPECT_EQ(allowed_of("http://a.example", 10), 5);
    EXPECT_EQ(allowed_of("http://b.example", 10), 3);
    // Sites long quiet are not kept.
    now += 10min;
    EXPECT_TRUE(notification_allowed(limit, "http://c.example"));
    EXPECT_EQ(limit.shown.size(), 1u);
}

}  // namespace
}  // namespace tarno_vesk
