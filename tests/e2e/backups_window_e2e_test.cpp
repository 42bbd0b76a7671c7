// The backups window lists every backup in the backups folder, the newest first, with when it
// was taken in the Solar Hijri calendar and its size, light and dark; a start whose newest
// backup is more than a week old says so, once a day.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <ctime>
#include <fstream>
#include <thread>
#include <vector>

#include "bridge/backup_list.hpp"
#include "e2e/support/e2e_support.hpp"
#include "shell_fixture.hpp"

namespace tarno_vesk::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* TITLE = "نسخه‌های پشتیبان";
constexpr const char* NEWEST = "tarno-vesk-backup-20261213-180205.json";

TEST_F(ShellE2e, TheBackupsWindowListsEveryBackupInTheShopsCalendar) {
    const fs::path backups = data_dir() / "backups";
    fs::create_directories(backups);
    std::ofstream(backups / NEWEST) << std::string(1536, 'x');
    std::ofstream(backups / "tarno-vesk-backup-20250321-090000.json") << "{}";
    // More than the window shows at once (how fast thousands open is for the bench: here each
    // search of the accessibility tree asks after every row).
    for (int i = 1; i <= 40; ++i)
        std::ofstream(backups /
                      ("tarno-vesk-backup-20240101-000000-" + std::to_string(i) + ".json"));

    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        auto shell = start(pages.url("quiet.html"), accessible(persian_desktop(dark)));
        const pid_t pid = shell->pid();
        auto window = find_window_by_pid(x, pid);
        ASSERT_TRUE(window);
        ASSERT_TRUE(send_key(x, *window, XK_B, {XK_Control_L, XK_Shift_L}));
        auto list = find_window_by_title(x, TITLE);
        ASSERT_TRUE(list);
        ASSERT_TRUE(a11y().find(pid, "label", "۲۲ آذر ۱۴۰۵، ساعت ۱۸:۰۲")) << a11y().describe(pid);
        EXPECT_TRUE(a11y().find(pid, "label", "۱ فروردین ۱۴۰۴، ساعت ۰۹:۰۰"));
        EXPECT_TRUE(a11y().find_where(pid, [](const AccessibleWidget& w) {
            return w.role == "label" && w.name.find("۱٫۵ کیلوبایت") != std::string::npos &&
                   w.name.find(NEWEST) != std::string::npos;
        })) << a11y().describe(pid);
        EXPECT_TRUE(a11y().find(pid, "push button", std::string("نمایش در پوشه ") + NEWEST));
        save_screenshot(dark ? "backups-window-dark.png" : "backups-window.png");
        ASSERT_TRUE(send_key(x, *list, XK_Escape));
        ASSERT_TRUE(wait_until([&] { return !find_window_by_title(x, TITLE, 0ms); }));
        send_close_request(x, *window);
        expect_exit_status_zero(*shell);
    }
}

// The second place is chosen in the window; «کپی همه» copies the backups made before, byte for
// byte; «بررسی نسخه‌ها» finds a backup with one byte changed (in red) and makes a
// truncated copy again from its sound original, keeping the damaged file beside it.
TEST_F(ShellE2e, TheBackupsWindowKeepsASecondCopyAndFindsDamage) {
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        const fs::path data = tmp.path() / (dark ? "place-dark" : "place-light");
        const fs::path backups = data / "backups";
        // In the home folder, where the chooser opens when no drive is mounted.
        const fs::path place = home() / (dark ? "usb-dark" : "usb");
        fs::create_directories(backups);
        fs::create_directories(place);
        const std::vector<std::string> names = {"tarno-vesk-backup-20261201-090000.json",
                                                "tarno-vesk-backup-20261205-120000.json",
                                                "tarno-vesk-backup-20261210-180000.json"};
        for (const std::string& name : names)
            std::ofstream(backups / name) << "{\"backup\": \"" << name << "\"}";
        auto shell =
            start(pages.url("quiet.html"),
                  accessible(persian_desktop(dark, {{"TARNO_VESK_DATA_DIR", data.string()}})));
        const pid_t pid = shell->pid();
        auto window = find_window_by_pid(x, pid);
        ASSERT_TRUE(window);
        ASSERT_TRUE(send_key(x, *window, XK_B, {XK_Control_L, XK_Shift_L}));
        auto list = find_window_by_title(x, TITLE);
        ASSERT_TRUE(list);

        // The place, chosen in the program's chooser.
        ASSERT_TRUE(a11y().act(pid, "push button", "انتخاب پوشه")) << a11y().describe(pid);
        auto chooser = find_window_by_title(x, "جای دوم نسخه‌ها");
        ASSERT_TRUE(chooser);
        // Into the folder (double-clicked where GTK shows screen readers the list, its path
        // typed where not), then chosen.
        ASSERT_TRUE(choose_file(pid, *chooser, place.filename().string(), place.string()));
        std::this_thread::sleep_for(500ms);
        if (window_viewable(x, *chooser)) {
            // GTK 4.8 names the dialog's buttons by their label twice over.
            ASSERT_TRUE(a11y().act_where(pid, [](const AccessibleWidget& w) {
                return w.role == "push button" && (w.name == "انتخاب" || w.name == "انتخاب انتخاب");
            })) << a11y().describe(pid);
        }
        ASSERT_TRUE(wait_until([&] {
            return read_text_file(data / "webview2" / "backup-copy.json")
                       .value_or("")
                       .find(place.string()) != std::string::npos;
        })) << read_text_file(data / "webview2" / "backup-copy.json").value_or("<none>");

        // Those made before are copied on request, byte for byte, once the window knows the
        // place (the button waits for it).
        ASSERT_TRUE(a11y().find_where(pid, [](const AccessibleWidget& w) {
            return w.role == "push button" && w.name == "کپی همه" && w.enabled;
        })) << a11y().describe(pid);
        ASSERT_TRUE(a11y().act(pid, "push button", "کپی همه")) << a11y().describe(pid);
        ASSERT_TRUE(wait_until([&] {
            for (const std::string& name : names) {
                if (read_text_file(place / name) != read_text_file(backups / name)) return false;
            }
            return true;
        })) << read_text_file(data / "webview2" / "backup-copy.json").value_or("<none>")
            << a11y().describe(pid);
        ASSERT_TRUE(a11y().find(
            pid, "label", "همهٔ نسخه‌ها در جای دوم کپی شده‌اند."))
            << a11y().describe(pid);

        // The first check keeps the sums of backups older than sums; then one byte of a backup
        // changes and a copy is cut short.
        ASSERT_TRUE(a11y().act(pid, "push button", "بررسی نسخه‌ها"));
        ASSERT_TRUE(a11y().find(
            pid, "label", "همهٔ نسخه‌ها و کپی‌هایشان سالم‌اند."))
            << a11y().describe(pid);
        std::string flipped = read_text_file(backups / names[1]).value_or("");
        flipped[3] = 'B';
        std::ofstream(backups / names[1]) << flipped;
        fs::resize_file(place / names[2], 5);
        ASSERT_TRUE(a11y().act(pid, "push button", "بررسی نسخه‌ها"));
        ASSERT_TRUE(a11y().find_where(pid, [&](const AccessibleWidget& w) {
            return w.role == "label" &&
                   w.name.find("آسیب‌دیده: بایست") != std::string::npos &&
                   w.name.find(std::string(names[1])) != std::string::npos;
        })) << a11y().describe(pid);
        EXPECT_EQ(read_text_file(place / names[2]), read_text_file(backups / names[2]));
        EXPECT_TRUE(fs::exists(place / (names[2] + ".damaged")));
        save_screenshot(dark ? "backups-place-dark.png" : "backups-place.png");

        ASSERT_TRUE(send_key(x, *list, XK_Escape));
        ASSERT_TRUE(wait_until([&] { return !find_window_by_title(x, TITLE, 0ms); }));
        send_close_request(x, *window);
        expect_exit_status_zero(*shell);
    }
}

TEST_F(ShellE2e, AStartAfterAWeekWithoutABackupSaysSoOnceADay) {
    const fs::path backups = data_dir() / "backups";
    fs::create_directories(backups);
    // Ten days before now, by the local calendar.
    const std::time_t then = std::time(nullptr) - 10 * 24 * 3600;
    const LocalTime taken = local_time_of(then);
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%04d%02d%02d-%02d%02d%02d", taken.year, taken.month,
                  taken.day, taken.hour, taken.minute, taken.second);
    std::ofstream(backups / (std::string("tarno-vesk-backup-") + stamp + ".json")) << "{}";
    const LocalTime now = local_time_of(std::time(nullptr));
    const auto words = backup_age_reminder(taken, now);
    ASSERT_TRUE(words);

    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        fs::remove(data_dir() / "webview2" / "backup-reminder.txt");  // a new day for each
        auto shell = start(pages.url("quiet.html"), accessible(persian_desktop(dark)));
        const pid_t pid = shell->pid();
        auto window = find_window_by_pid(x, pid);
        ASSERT_TRUE(window);
        ASSERT_TRUE(a11y().find(pid, "label", *words)) << a11y().describe(pid);
        save_screenshot(dark ? "backup-reminder-dark.png" : "backup-reminder.png");
        // The notice leads to the list.
        ASSERT_TRUE(a11y().act(pid, "push button", TITLE)) << a11y().describe(pid);
        auto list = find_window_by_title(x, TITLE);
        ASSERT_TRUE(list);
        ASSERT_TRUE(send_key(x, *list, XK_Escape));
        ASSERT_TRUE(wait_until([&] { return !find_window_by_title(x, TITLE, 0ms); }));
        send_close_request(x, *window);
        expect_exit_status_zero(*shell);
    }
    // Said once a day: the day it was said is kept.
    EXPECT_EQ(read_text_file(data_dir() / "webview2" / "backup-reminder.txt"), reminder_day(now));
}

}  // namespace
}  // namespace tarno_vesk::e2e
