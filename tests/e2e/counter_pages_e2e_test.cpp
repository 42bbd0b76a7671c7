// What a page asks of the window at the counter: a file to restore a backup from, a drop, a
// link to a new window, and the permissions its site was given.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>

#include "e2e/support/e2e_support.hpp"
#include "shell_fixture.hpp"
#include "x11_actions.hpp"

namespace tarno_vesk::e2e {
namespace {

namespace fs = std::filesystem;

constexpr const char* CHOOSER_TITLE = "انتخاب پرونده";
constexpr const char* CHOOSER_TITLE_MANY = "انتخاب پرونده‌ها";
constexpr const char* OPEN_IN_BROWSER = "باز کردن در مرورگر";
constexpr const char* ALLOW = "اجازه دادن";
constexpr const char* DENY = "اجازه ندادن";
constexpr const char* SITE_PERMISSIONS = "مجوزهای این سایت";
constexpr const char* RESET_LOCATION = "بازنشانی موقعیت مکانی";

class CounterPagesE2e : public ShellE2e, public ::testing::WithParamInterface<bool> {
  protected:
    bool dark() const { return GetParam(); }
    std::string style() const { return dark() ? "dark" : "light"; }
    EnvChanges session() { return accessible(persian_desktop(dark())); }
    fs::path downloads() const { return home() / "Downloads"; }
};

// The file field of a backup restore opens the program's chooser: a Persian title, the backups
// folder among the places and opened first, the field's filter, one file or several; a field
// for any file opens where a file was last chosen, else in the download folder.
TEST_P(CounterPagesE2e, TheFileChooserOffersTheBackups) {
    const fs::path backups = data_dir() / "backups";
    fs::create_directories(backups);
    std::ofstream(backups / "tarno-vesk-backup-20260101-090000.json") << "{}";
    fs::create_directories(downloads());
    std::ofstream(downloads() / "فروش.csv") << "a,b";
    auto shell = start(pages.url("counter/chooser.html"), session());
    const pid_t pid = shell->pid();
    ASSERT_TRUE(wait_for_backup("chooser ready"));
    auto window = find_window_by_pid(x, pid);
    ASSERT_TRUE(window);

    // A field that takes any file (an import) opens in the download folder, where exports
    // are; after a file was chosen elsewhere (here a backup), where that was.
    auto opened_in = [&](const fs::path& file) {
        const std::string folder = file.parent_path().filename().string();
        return a11y().find_where(pid, [&](const AccessibleWidget& w) {
            const bool on_path_bar = w.role == "label" && w.name == folder &&
                                     std::ranges::find(w.path, "push button") != w.path.end();
            return on_path_bar || (w.name == file.filename().string() && w.x && w.width > 0);
        });
    };
    ASSERT_TRUE(send_key(x, *window, XK_3));
    auto chooser = find_window_by_title(x, CHOOSER_TITLE);
    ASSERT_TRUE(chooser);
    EXPECT_TRUE(opened_in(downloads() / "فروش.csv")) << a11y().describe(pid);
    ASSERT_TRUE(send_key(x, *chooser, XK_Escape));
    ASSERT_TRUE(wait_until([&] { return !window_viewable(x, *chooser); }));

    // The backup field opens in the backups folder.
    ASSERT_TRUE(send_key(x, *window, XK_1));
    chooser = find_window_by_title(x, CHOOSER_TITLE);
    ASSERT_TRUE(chooser);
    // The backups folder among the places, under its Persian name, opened, its backup listed;
    // the download folder among them too.
    ASSERT_TRUE(a11y().find_where(pid, [](const AccessibleWidget& w) {
        return w.name == "پشتیبان‌ها";
    })) << a11y().describe(pid);
    EXPECT_TRUE(a11y().find_where(pid, [&](const AccessibleWidget& w) {
        return w.name == downloads().filename().string();
    })) << a11y().describe(pid);
    std::this_thread::sleep_for(500ms);
    save_screenshot("file-chooser-" + style() + ".png");
    const std::string name = "tarno-vesk-backup-20260101-090000.json";
    ASSERT_TRUE(choose_file(pid, *chooser, name, (backups / name).string()));
    ASSERT_TRUE(wait_for_backup("chosen tarno-vesk-backup-20260101-090000.json"));

    // The import field now opens where that file was chosen.
    ASSERT_TRUE(send_key(x, *window, XK_3));
    chooser = find_window_by_title(x, CHOOSER_TITLE);
    ASSERT_TRUE(chooser);
    EXPECT_TRUE(opened_in(backups / name)) << a11y().describe(pid);
    ASSERT_TRUE(send_key(x, *chooser, XK_Escape));
    ASSERT_TRUE(wait_until([&] { return !window_viewable(x, *chooser); }));

    // Several pictures: the title says so, the field's filter is chosen.
    ASSERT_TRUE(send_key(x, *window, XK_2));
    chooser = find_window_by_title(x, CHOOSER_TITLE_MANY);
    ASSERT_TRUE(chooser);
    ASSERT_TRUE(a11y().find_where(pid, [](const AccessibleWidget& w) {
        return w.name.find("پرونده‌هایی که این صفحه می‌پذیرد") !=
               std::string::npos;
    })) << a11y().describe(pid);
    ASSERT_TRUE(send_key(x, *chooser, XK_Escape));
    ASSERT_TRUE(wait_until([&] { return !window_viewable(x, *chooser); }));
    send_close_request(x, *window);
    expect_exit_status_zero(*shell);
}

// The engine's own pop-ups (a select list, a validation bubble) open over the page without the
// black frame a desktop without a compositor would give their shadows: looked at in the
// screenshots, light and dark.
TEST_P(CounterPagesE2e, TheEnginesPopUpsOpenOverThePage) {
    auto shell = start(pages.url("counter/popups.html"), session());
    const pid_t pid = shell->pid();
    ASSERT_TRUE(wait_for_backup("popups ready"));
    auto window = find_window_by_pid(x, pid);
    ASSERT_TRUE(window);
    auto page = page_area(pid);
    ASSERT_TRUE(page && page->x && page->y) << a11y().describe(pid);
    // The select list, 400 px wide at the page's right, 60 px from its top.
    ASSERT_TRUE(click(x, *window, *page->x + page->width - 240, *page->y + 75));
    // The engine shows screen readers neither pop-up: they are looked at in the screenshots.
    std::this_thread::sleep_for(1s);
    save_screenshot("select-list-" + style() + ".png");
    ASSERT_TRUE(send_key(x, *window, XK_Escape));
    ASSERT_TRUE(send_key(x, *window, XK_2));
    std::this_thread::sleep_for(1s);
    save_screenshot("validation-bubble-" + style() + ".png");
    send_close_request(x, *window);
    expect_exit_status_zero(*shell);
}

// A link to a new window after a click, or window.open() from a key, says where it leads and
// hands it to the browser on request; a pop-up the page opens by itself, or a file address,
// says nothing, and no window opens.
TEST_P(CounterPagesE2e, NewWindowsAreToldOfNotOpened) {
    auto shell = start(pages.url("counter/links.html"), session());
    const pid_t pid = shell->pid();
    ASSERT_TRUE(wait_for_backup("links ready"));
    auto window = find_window_by_pid(x, pid);
    ASSERT_TRUE(window);
    std::this_thread::sleep_for(1s);
    EXPECT_FALSE(a11y().showing(pid, "push button", OPEN_IN_BROWSER));

    auto page = page_area(pid);
    ASSERT_TRUE(page && page->x && page->y) << a11y().describe(pid);
    ASSERT_TRUE(click(x, *window, *page->x + page->width / 2, *page->y + page->height / 2));
    ASSERT_TRUE(a11y().find(pid, "push button", OPEN_IN_BROWSER)) << a11y().describe(pid);
    std::this_thread::sleep_for(500ms);
    save_screenshot("new-window-notice-" + style() + ".png");
    ASSERT_TRUE(a11y().act(pid, "push button", OPEN_IN_BROWSER));
    const fs::path opened = tmp.path() / "file-manager.log";
    ASSERT_TRUE(wait_until([&] {
        return read_text_file(opened).value_or("").find("https://help.example/") !=
               std::string::npos;
    }));

    ASSERT_TRUE(send_key(x, *window, XK_4));  // a file address: nothing
    ASSERT_TRUE(send_key(x, *window, XK_2));
    ASSERT_TRUE(a11y().act(pid, "push button", OPEN_IN_BROWSER)) << a11y().describe(pid);
    ASSERT_TRUE(wait_until([&] {
        return read_text_file(opened).value_or("").find("http://127.0.0.1:9/opened") !=
               std::string::npos;
    }));
    std::string log = read_text_file(opened).value_or("");
    EXPECT_EQ(log.find("by-itself"), std::string::npos) << log;
    EXPECT_EQ(log.find("file:"), std::string::npos) << log;
    EXPECT_EQ(managed_windows(x).size(), 1u);
    EXPECT_EQ(pages.request_count("/counter/links.html"), 1u);
    send_close_request(x, *window);
    expect_exit_status_zero(*shell);
}

// A frame of another site that asks for 3,000 windows after one click raises one notice, which
// names that site and shows no user name or password; an address too long for the browser is
// said to be so, with nothing to click.
TEST_P(CounterPagesE2e, OneClickOneNoticeNamingTheSite) {
    HttpServer other{TARNO_VESK_TEST_PAGES, "127.0.0.2"};
    std::atomic<int> clicks_done{0};
    other.set_handler("/trust/done", [&](const HttpRequest& request) {
        clicks_done = std::stoi(request.query);
        return HttpResponse{204, "text/plain", "", {}};
    });
    auto shell =
        start(pages.url("trust/holds.html") + "?" + other.url("trust/opens.html"), session());
    const pid_t pid = shell->pid();
    ASSERT_TRUE(wait_for_backup("holder up"));
    ASSERT_TRUE(wait_until([&] { return other.request_count("/trust/opens.html") > 0; }));
    auto window = find_window_by_pid(x, pid);
    ASSERT_TRUE(window);
    const std::string site = "http://127.0.0.2:" + std::to_string(other.port());
    auto notices_named = [&](const std::string& part) {
        size_t count = 0;
        for (const auto& widget : a11y().widgets(pid))
            count += widget.showing && widget.name.find(part) != std::string::npos ? 1 : 0;
        return count;
    };
    auto click_page = [&] {
        auto page = page_area(pid);
        return page && page->x && page->y &&
               click(x, *window, *page->x + page->width / 2, *page->y + page->height / 2);
    };

    std::this_thread::sleep_for(1s);
    ASSERT_TRUE(click_page());
    ASSERT_TRUE(wait_until([&] { return clicks_done == 1; }, 120s));
    ASSERT_TRUE(a11y().find(pid, "push button", OPEN_IN_BROWSER)) << a11y().describe(pid);
    const size_t named = notices_named(site);
    EXPECT_GE(named, 1u) << a11y().describe(pid);
    // What the rest of the 3,000 would have raised has surely reached the window by now.
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(notices_named(site), named) << a11y().describe(pid);
    EXPECT_EQ(notices_named("پیام دیگر"), 0u) << a11y().describe(pid);
    EXPECT_EQ(notices_named("secret"), 0u) << a11y().describe(pid);
    EXPECT_EQ(notices_named("user"), 0u) << a11y().describe(pid);
    save_screenshot("new-window-of-another-site-" + style() + ".png");

    ASSERT_TRUE(a11y().act(pid, "push button", OPEN_IN_BROWSER));
    const fs::path opened = tmp.path() / "file-manager.log";
    ASSERT_TRUE(wait_until([&] { return read_text_file(opened).has_value(); }));
    EXPECT_EQ(read_text_file(opened).value_or(""), site + "/trust/popped.html?0\n");

    // A click more asks for a window at an address of 3,000 characters.
    ASSERT_TRUE(click_page());
    ASSERT_TRUE(wait_until([&] { return clicks_done == 2; }, 60s));
    ASSERT_TRUE(wait_until([&] { return notices_named("بیش از اندازه بلند") > 0; }))
        << a11y().describe(pid);
    EXPECT_FALSE(a11y().showing(pid, "push button", OPEN_IN_BROWSER));
    std::this_thread::sleep_for(500ms);
    save_screenshot("new-window-too-long-" + style() + ".png");
    EXPECT_EQ(other.request_count("/trust/popped.html"), 0u);
    send_close_request(x, *window);
    expect_exit_status_zero(*shell);
}

// A refused permission is listed with the site's answers and reset from the context menu; the
// site is then asked again.
TEST_P(CounterPagesE2e, ARefusedPermissionCanBeReset) {
    auto shell = start(pages.url("permissions.html") + "?geolocation", session());
    const pid_t pid = shell->pid();
    ASSERT_TRUE(wait_for_backup("start prompt"));
    auto window = find_window_by_pid(x, pid);
    ASSERT_TRUE(window);
    ASSERT_TRUE(click(x, *window, 600, 400));
    ASSERT_TRUE(a11y().act(pid, "push button", DENY)) << a11y().describe(pid);
    ASSERT_TRUE(wait_for_backup("geolocation denied"));

    ASSERT_TRUE(click(x, *window, 600, 400, 3));
    ASSERT_TRUE(a11y().act(pid, "menu item", SITE_PERMISSIONS)) << a11y().describe(pid);
    ASSERT_TRUE(a11y().find(pid, "push button", RESET_LOCATION)) << a11y().describe(pid);
    std::this_thread::sleep_for(500ms);
    save_screenshot("site-permissions-" + style() + ".png");
    ASSERT_TRUE(a11y().act(pid, "push button", RESET_LOCATION));
    ASSERT_TRUE(wait_until([&] {
        return read_text_file(data_dir() / "webview2" / "permissions.json")
                   .value_or("deny")
                   .find("deny") == std::string::npos;
    }));
    // The dialog's own button: a toast over the page (a backup saved) has a «بستن» too.
    ASSERT_TRUE(a11y().act_where(pid, [](const AccessibleWidget& widget) {
        return widget.role == "push button" && widget.name == "بستن" &&
               std::ranges::find(widget.path, "dialog") != widget.path.end();
    })) << a11y().describe(pid);
    ASSERT_TRUE(wait_until([&] { return !a11y().showing(pid, "push button", RESET_LOCATION); }));

    // Reloaded, the page is asked again, and this time allowed.
    ASSERT_TRUE(send_key(x, *window, XK_r, {XK_Control_L}));
    ASSERT_TRUE(wait_for_backup("start prompt", 2));
    ASSERT_TRUE(click(x, *window, 600, 400));
    ASSERT_TRUE(a11y().act(pid, "push button", ALLOW)) << a11y().describe(pid);
    ASSERT_TRUE(wait_for_backup("geolocation granted"));
    send_close_request(x, *window);
    expect_exit_status_zero(*shell);
}

// A file too large for a page is measured, not read: the window says it was not handed over and
// the page gets no drop; the program's memory does not grow by the file. A small file dropped
// next still arrives. The large file is sparse, so it costs the disk nothing.
TEST_P(CounterPagesE2e, ALargeDroppedFileIsRefusedUnread) {
    const fs::path large = tmp.path() / "دیسک.img";
    std::ofstream(large).close();
    fs::resize_file(large, std::uintmax_t{2} << 30);
    const fs::path small = tmp.path() / "فاکتور.txt";
    std::ofstream(small) << "متن خام پرونده";
    auto shell = start(
        pages.url("counter/drops.html"),
        accessible(persian_desktop(dark(), {{"WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1"}})));
    const pid_t pid = shell->pid();
    ASSERT_TRUE(wait_for_backup("drops ready"));
    auto window = find_window_by_pid(x, pid);
    ASSERT_TRUE(window);
    auto page = page_area(pid);
    ASSERT_TRUE(page && page->x && page->y) << a11y().describe(pid);
    const int zone_x = *page->x + page->width / 4, zone_y = *page->y + page->height / 2;
    // The source stays until the page has what it dropped: the file's name is fetched from it
    // after the drop.
    auto drag_onto_zone = [&](const fs::path& file) {
        auto source =
            std::make_unique<Process>(std::vector<std::string>{DRAG_SOURCE, file.string()},
                                      EnvChanges{{"DISPLAY", xvfb->display()},
                                                 {"GDK_BACKEND", "x11"},
                                                 {"DBUS_SESSION_BUS_ADDRESS", no_bus()}},
                                      tmp.path(), "drag-source");
        auto source_window = find_window_by_title(x, "drag-source");
        if (!source_window) return std::unique_ptr<Process>();
        move_window(x, *source_window, 1550, 950);
        std::this_thread::sleep_for(500ms);
        if (!drag(x, *source_window, 150, 100, *window, zone_x, zone_y))
            return std::unique_ptr<Process>();
        return source;
    };

    const long before = resident_kib(pid).first;
    auto source = drag_onto_zone(large);
    ASSERT_TRUE(source);
    ASSERT_TRUE(a11y().find(pid, "alert", "پرونده به صفحه داده نشد")) << a11y().describe(pid);
    const long peak = resident_kib(pid).second;
    std::this_thread::sleep_for(500ms);
    save_screenshot("dropped-file-refused-" + style() + ".png");
    std::printf("a dropped file of 2 GiB: main process %ld MiB before, peak %ld MiB after\n",
                before / 1024, peak / 1024);
#ifndef TARNO_VESK_SANITIZED
    EXPECT_LE(peak - before, 256 * 1024) << "KiB";
#endif
    EXPECT_TRUE(a11y().find_where(pid, [](const AccessibleWidget& w) {
        return w.name.find("دیسک.img") != std::string::npos;
    })) << a11y().describe(pid);

    source.reset();
    source = drag_onto_zone(small);
    ASSERT_TRUE(source);
    ASSERT_TRUE(wait_until([&] { return backups().back().starts_with("dropped"); }))
        << backups().back();
    EXPECT_EQ(backups(),
              (std::vector<std::string>{"drops ready", "dropped فاکتور.txt:متن خام پرونده"}));
    send_close_request(x, *window);
    expect_exit_status_zero(*shell);
}

INSTANTIATE_TEST_SUITE_P(Styles, CounterPagesE2e, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "dark" : "light"; });

// A file dropped beside the page's drop zone leaves the page as it was; dropped on the zone, it
// reaches the page, name and contents, which the engine alone would not hand it.
TEST_F(ShellE2e, AStrayDropLeavesThePage) {
    const fs::path file = tmp.path() / "فاکتور.txt";
    std::ofstream(file) << "متن خام پرونده";
    auto shell = start(
        pages.url("counter/drops.html"),
        accessible({{"LANG", "fa_IR.UTF-8"}, {"WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1"}}));
    const pid_t pid = shell->pid();
    ASSERT_TRUE(wait_for_backup("drops ready"));
    auto window = find_window_by_pid(x, pid);
    ASSERT_TRUE(window);
    auto page = page_area(pid);
    ASSERT_TRUE(page && page->x && page->y) << a11y().describe(pid);

    Process source({DRAG_SOURCE, file.string()},
                   {{"DISPLAY", xvfb->display()},
                    {"GDK_BACKEND", "x11"},
                    {"DBUS_SESSION_BUS_ADDRESS", no_bus()}},
                   tmp.path(), "drag-source");
    auto source_window = find_window_by_title(x, "drag-source");
    ASSERT_TRUE(source_window);
    move_window(x, *source_window, 1550, 950);
    std::this_thread::sleep_for(500ms);

    const int middle_y = *page->y + page->height / 2;
    // Outside the zone (the right half of the page, beside its field).
    ASSERT_TRUE(
        drag(x, *source_window, 150, 100, *window, *page->x + page->width * 3 / 4, middle_y + 150));
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(backups().size(), 1u);
    // Onto the zone: the page is still there to take it.
    ASSERT_TRUE(drag(x, *source_window, 150, 100, *window, *page->x + page->width / 4, middle_y));
    ASSERT_TRUE(wait_until([&] { return backups().back().starts_with("dropped"); }))
        << backups().back();
    EXPECT_EQ(backups().back(), "dropped فاکتور.txt:متن خام پرونده");
    EXPECT_EQ(pages.request_count("/counter/drops.html"), 1u);
    auto all = backups();
    EXPECT_EQ(std::count(all.begin(), all.end(), "drops ready"), 1);
    send_close_request(x, *window);
    expect_exit_status_zero(*shell);
}

}  // namespace
}  // namespace tarno_vesk::e2e
