// Only the application's own pages may command the program: pages of another site keep the
// bridge but their commands go nowhere, a bar says they are not the application's, and no
// start ends on an empty window.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <mutex>

#include "e2e/support/e2e_support.hpp"
#include "page/failure_page.hpp"
#include "platform/single_instance.hpp"
#include "screen.hpp"
#include "settings/config.hpp"
#include "shell_fixture.hpp"

namespace tarno_vesk::e2e {
namespace {

namespace fs = std::filesystem;

// The bar over a page of another site, and its button, as a screen reader names them.
constexpr const char* BAR = "این صفحه از برنامه نیست";
constexpr const char* BACK = "بازگشت به برنامه";
// The failure page is a page, not a widget, and reaches no screen reader through GTK 4.8: its
// retry button is known by its colour, which only that page has.
constexpr std::uint32_t RETRY_BUTTON = 0x0f766e;
constexpr std::uint32_t RETRY_BUTTON_FOCUSED = 0x115e59;

// The failure page's retry button, plain or focused.
bool shows_retry_button(XDisplay* display, XWindow window) {
    return count_pixels(display, window, RETRY_BUTTON) +
               count_pixels(display, window, RETRY_BUTTON_FOCUSED) >
           1000;
}

const EnvChanges PERSIAN = {{"LANG", "fa_IR.UTF-8"}, {"LANGUAGE", "fa"}};

class AppSiteE2e : public ShellE2e {
  protected:
    HttpServer attacker{TARNO_VESK_TEST_PAGES, "127.0.0.2"};

    std::string app_page(const std::string& route) const {
        return pages.url("trust/app.html") +
               "?attacker=http://127.0.0.2:" + std::to_string(attacker.port()) + "#" + route;
    }
};

TEST_F(AppSiteE2e, OtherSitesKeepTheBridgeButTheirCommandsGoNowhere) {
    pages.set_handler("/trust/redirect", [&](const HttpRequest&) {
        return HttpResponse{
            302, "text/plain", "", {{"Location", attacker.url("trust/attack.html")}}};
    });
    // What each page of the other site saw of the bridge, as it reported it.
    std::mutex mutex;
    std::vector<std::string> reports;
    attacker.set_handler("/trust/done", [&](const HttpRequest& request) {
        std::lock_guard lock(mutex);
        reports.push_back(request.query);
        return HttpResponse{204, "text/plain", "", {}};
    });
    auto report_count = [&] {
        std::lock_guard lock(mutex);
        return reports.size();
    };
    // The address the application stored, which the next start must still load.
    const std::string stored = app_page("stored");
    fs::create_directories(data_dir());
    save_config(data_dir(), {stored, {}});

    std::vector<std::string> expected;
    for (const std::string route : {"link", "redirect", "form", "location", "frame", "borrow"}) {
        SCOPED_TRACE(route);
        auto shell = start(app_page(route), accessible(PERSIAN));
        auto window = find_window_by_pid(x, shell->pid());
        ASSERT_TRUE(window);
        ASSERT_TRUE(wait_for_backup("app " + route));
        expected.push_back("app " + route);
        if (route == "location") expected.push_back("posted just before leaving");

        if (route == "link") {
            ASSERT_TRUE(send_key(x, *window, XK_Return));
        }
        if (route == "frame") {
            ASSERT_TRUE(
                wait_until([&] { return attacker.request_count("/trust/frame.html") > 0; }));
            // The frame fills the page: a click in the middle follows its link.
            ASSERT_TRUE(wait_until([&] {
                click(x, *window, 670, 500);
                return attacker.request_count("/trust/attack.html") > 0;
            }));
        }
        if (route == "borrow") {
            // The page that came next did not get the message of the one before.
            ASSERT_TRUE(wait_for_backup("app after"));
            expected.push_back("app after");
        } else {
            size_t before = report_count();
            ASSERT_TRUE(wait_until([&] { return report_count() > before; }));
            {
                std::lock_guard lock(mutex);
                EXPECT_EQ(reports.back(),
                          "object%20windows%201.0.0%20function%20function%20object");
            }
            ASSERT_TRUE(a11y().find(shell->pid(), "alert", BAR)) << a11y().describe(shell->pid());
            if (route == "location") save_screenshot("foreign-page-bar.png");
            ASSERT_TRUE(a11y().act(shell->pid(), "push button", BACK));
            ASSERT_TRUE(wait_for_backup("back " + route));
            expected.push_back("back " + route);
            EXPECT_TRUE(wait_until([&] { return !a11y().showing(shell->pid(), "alert", BAR); }));
        }
        send_close_request(x, *window);
        expect_exit_status_zero(*shell);
    }

    // Nothing of the other site's reached the disk, and the next start loads the stored address.
    EXPECT_EQ(backups(), expected);
    EXPECT_EQ(load_config(data_dir()).app_url, stored);
    EXPECT_FALSE(fs::exists(tmp.path() / "file-manager.log"));
    auto shell = start("", {{"TARNO_VESK_URL", std::nullopt}});
    EXPECT_TRUE(wait_for_backup("app stored"));
}

// The application's own page at the addresses pages really use (PHP-style queries, hash
// routers, a lone %, Persian text, a second #) is the application's, whether the page rewrote
// its address or loaded it: each of its backups lands, and no bar calls it another site.
TEST_F(AppSiteE2e, TheApplicationsOwnPagesAtOddAddressesCommand) {
    auto shell = start(pages.url("trust/odd.html"), accessible(PERSIAN));
    auto window = find_window_by_pid(x, shell->pid());
    ASSERT_TRUE(window);
    ASSERT_TRUE(wait_for_backup("END"));
    const std::vector<std::string> saved = backups();
    ASSERT_EQ(saved.size(), 11u) << ::testing::PrintToString(saved);
    // What the engine left unescaped, as the page saw its own address.
    const std::vector<std::vector<std::string>> kept_as_they_are = {
        {"[status]", "a|b"}, {"{name}", "#/r/{id}"}, {"a^b`c\\d"}, {"50%&p=%zz"}, {"#", "#"}};
    for (size_t step = 0; step < 5; ++step) {
        for (const std::string how : {"replaced ", "loaded "}) {
            const std::string& text = saved[2 * step + (how == "loaded " ? 1 : 0)];
            EXPECT_TRUE(text.starts_with(how + std::to_string(step) + " " + pages.url("trust/")))
                << text;
            for (const std::string& part : kept_as_they_are[step])
                EXPECT_NE(text.find(part), std::string::npos) << text;
        }
    }
    EXPECT_EQ(std::count(saved[8].begin(), saved[8].end(), '#'), 2) << saved[8];
    EXPECT_FALSE(a11y().showing(shell->pid(), "alert", BAR));
    send_close_request(x, *window);
    expect_exit_status_zero(*shell);
}

TEST_F(AppSiteE2e, AStartUpRedirectBringsItsSiteIn) {
    pages.set_handler("/start", [&](const HttpRequest&) {
        return HttpResponse{
            302, "text/plain", "", {{"Location", pages.url("trust/redirected.html")}}};
    });
    const std::string local = "http://localhost:" + std::to_string(pages.port()) + "/start";
    auto shell = start(local);
    EXPECT_TRUE(wait_for_backup("after the start-up redirect"));
}

// A port that can never work: the failure page says why and offers no retry button.
TEST_F(AppSiteE2e, ABlockedPortEndsOnTheFailurePage) {
    auto shell = start("http://127.0.0.1:9/app", accessible(PERSIAN));
    const std::string reason(failure_reason_text(LoadFailure::blocked_port));
    EXPECT_TRUE(failure_page_says(shell->pid(), reason)) << a11y().describe(shell->pid());
    auto window = find_window_by_pid(x, shell->pid());
    ASSERT_TRUE(window);
    EXPECT_FALSE(shows_retry_button(x, *window));
    EXPECT_FALSE(fs::exists(data_dir() / "config.json"));
    EXPECT_FALSE(fs::exists(data_dir() / "backups"));
}

// The failure page offers to forget an address a page stored, and only such an address.
TEST_F(AppSiteE2e, TheFailurePageForgetsAStoredAddressThatCannotBeLoaded) {
    LateServer refusing("");
    const DesktopConfig stored{refusing.url(), {"/d/backups/a.json", "/d/backups/b.json"}};
    fs::create_directories(data_dir());
    for (bool from_settings : {false, true}) {
        SCOPED_TRACE(from_settings ? "stored address" : "address from the environment");
        save_config(data_dir(), stored);
        EnvChanges env = PERSIAN;
        if (from_settings) env["TARNO_VESK_URL"] = std::nullopt;
        auto shell = start(refusing.url(), env);
        auto window = find_window_by_pid(x, shell->pid());
        ASSERT_TRUE(window);
        ASSERT_TRUE(wait_until([&] { return shows_retry_button(x, *window); }));
        if (from_settings) save_screenshot("failure-page-forget.png");
        // The retry button has the focus; the next element is the link that forgets.
        ASSERT_TRUE(send_key(x, *window, XK_Tab));
        ASSERT_TRUE(send_key(x, *window, XK_Return));
        if (from_settings) {
            EXPECT_TRUE(wait_until([&] { return !load_config(data_dir()).app_url; }));
            EXPECT_EQ(load_config(data_dir()).backups, stored.backups);
        } else {
            std::this_thread::sleep_for(std::chrono::seconds(2));
            EXPECT_EQ(load_config(data_dir()), stored);
        }
        send_close_request(x, *window);
        expect_exit_status_zero(*shell);
    }
}

// A page of another site that sends the window to an address where nothing listens gets a
// plain page of the program's, not the application's failure page, under the other-site bar;
// the program never requests that address by itself, so a server that starts listening there
// later is not loaded. (The application's own failure page tries again by itself, as the
// recovery tests show.)
TEST_F(AppSiteE2e, AnotherSitesFailedAddressIsNeitherTheApplicationsNorTriedAgain) {
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        LateServer target("<!doctype html><meta charset=utf-8><title>late</title>", "127.0.0.3");
        const std::string other =
            attacker.url("trust/go.html") + "?" + target.url() + "/delete?all=1";
        auto shell =
            start(pages.url("trust/go.html") + "?" + other, accessible(persian_desktop(dark)));
        const pid_t pid = shell->pid();
        const size_t run = dark ? 2 : 1;
        ASSERT_TRUE(wait_for_backup("app up", run));
        ASSERT_TRUE(failure_page_says(pid, OTHER_SITE_FAILURE_HEADING)) << a11y().describe(pid);
        EXPECT_TRUE(failure_page_says(pid, failure_reason_text(LoadFailure::refused)));
        EXPECT_FALSE(failure_page_says(pid, APPLICATION_FAILURE_HEADING, 0ms));
        EXPECT_TRUE(a11y().find(pid, "alert", BAR)) << a11y().describe(pid);
        std::this_thread::sleep_for(500ms);
        save_screenshot(std::string("other-site-failure-") + (dark ? "dark" : "light") + ".png");

        // The application's page would have been tried after 2 s and 6 s.
        target.open();
        std::this_thread::sleep_for(10s);
        EXPECT_EQ(target.requests(), 0);
        EXPECT_TRUE(a11y().showing(pid, "alert", BAR));
        EXPECT_TRUE(failure_page_says(pid, OTHER_SITE_FAILURE_HEADING, 0ms));

        ASSERT_TRUE(a11y().act(pid, "push button", BACK));
        ASSERT_TRUE(wait_for_backup("app again", run));
        EXPECT_TRUE(wait_until([&] { return !a11y().showing(pid, "alert", BAR); }));
        auto window = find_window_by_pid(x, pid);
        ASSERT_TRUE(window);
        send_close_request(x, *window);
        expect_exit_status_zero(*shell);
    }
}

// A dialog speaks in the program's name only for the application: a page of another site, or a
// frame of another site inside the application's page, gets a dialog that says another site
// may ask and names it, never the application's site. The engine does not say which frame
// asked, so the frame's site is named from the program's own record of the page's frames.
TEST_F(AppSiteE2e, ADialogThatAnotherSiteMayAskNamesThatSite) {
    const std::string app_origin = "127.0.0.1:" + std::to_string(pages.port());
    const std::string other_origin = "127.0.0.2:" + std::to_string(attacker.port());
    const std::string asks = attacker.url("trust/asks.html");
    struct Case {
        const char* what;
        std::string url;
        bool other;  // another site may have asked
        bool dark;
    };
    const Case cases[] = {
        {"the application's page", pages.url("trust/framed.html"), false, false},
        {"a frame of another site", pages.url("trust/framed.html") + "?" + asks, true, false},
        {"a frame of another site, dark", pages.url("trust/framed.html") + "?" + asks, true, true},
        {"a page of another site", pages.url("trust/go.html") + "?" + asks, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(data_dir());
        auto shell = start(c.url, accessible(persian_desktop(c.dark)));
        const pid_t pid = shell->pid();
        ASSERT_TRUE(a11y().find(pid, "push button", "لغو")) << a11y().describe(pid);
        bool names_app = false, names_other = false, says_other_site = false;
        for (const auto& widget : a11y().widgets(pid)) {
            // The dialog's own words, not the bar over a page of another site.
            if (widget.role != "dialog" &&
                std::ranges::find(widget.path, "dialog") == widget.path.end())
                continue;
            names_app = names_app || widget.name.find(app_origin) != std::string::npos;
            names_other = names_other || widget.name.find(other_origin) != std::string::npos;
            says_other_site =
                says_other_site || widget.name.find("سایت دیگری") != std::string::npos;
        }
        EXPECT_EQ(names_app, !c.other) << a11y().describe(pid);
        EXPECT_EQ(names_other, c.other) << a11y().describe(pid);
        EXPECT_EQ(says_other_site, c.other) << a11y().describe(pid);
        auto window = find_window_by_pid(x, pid);
        ASSERT_TRUE(window);
        auto dialog = wait_for_dialog(x, *window);
        ASSERT_TRUE(dialog);
        const std::string title = window_title(x, *dialog);
        EXPECT_EQ(title.starts_with("تارنو وسک"), !c.other) << title;
        EXPECT_EQ(title.find(other_origin) != std::string::npos, c.other) << title;
        std::this_thread::sleep_for(500ms);
        save_screenshot(std::string("dialog-") + (c.other ? "of-another-site-" : "of-the-page-") +
                        (c.url.find("go.html") != std::string::npos ? "top-" : "") +
                        (c.dark ? "dark" : "light") + ".png");
        ASSERT_TRUE(a11y().act(pid, "push button", "لغو"));
        send_close_request(x, *window);
        expect_exit_status_zero(*shell);
    }
}

// Where the chooser a file field opens starts, told by the text of the file the page gets when
// the user types a bare name: the application's backup field opens in the backups folder; for
// a page of another site, or where a frame of another site is in the page, the chooser names
// that site, starts in the download folder and does not offer the backups.
TEST_F(AppSiteE2e, TheChooserOfAnotherSiteNamesItAndKeepsTheBackupsAway) {
    fs::create_directories(data_dir() / "backups");
    std::ofstream(data_dir() / "backups" / "here.json") << "backups";
    fs::create_directories(home() / "Downloads");
    std::ofstream(home() / "Downloads" / "here.json") << "downloads";
    std::mutex mutex;
    std::vector<std::string> picked;  // what the pages of either site reported
    for (HttpServer* server : {&pages, &attacker}) {
        server->set_handler("/trust/picked", [&](const HttpRequest& request) {
            std::lock_guard lock(mutex);
            picked.push_back(request.query);
            return HttpResponse{204, "text/plain", "", {}};
        });
    }
    auto reported = [&](const std::string& text) {
        return wait_until([&] {
            std::lock_guard lock(mutex);
            return std::ranges::find(picked, text) != picked.end();
        });
    };

    const std::string other_origin = "http://127.0.0.2:" + std::to_string(attacker.port());
    const std::string pick = attacker.url("trust/pick.html");
    struct Case {
        const char* what;
        std::string url;
        const char* title;  // the chooser's, before the site it names
        const char* folder;
        bool dark;
    };
    const Case cases[] = {
        {"the application's page", pages.url("trust/pick.html"), "انتخاب پرونده", "backups", false},
        {"a page of another site", pages.url("trust/go.html") + "?" + pick,
         "انتخاب پرونده برای سایت دیگری: ", "downloads", false},
        {"a frame of another site", pages.url("trust/pick.html") + "?" + pick,
         "انتخاب پرونده، شاید برای سایت دیگری درون این صفحه: ", "downloads", false},
        {"a frame of another site, dark", pages.url("trust/pick.html") + "?" + pick,
         "انتخاب پرونده، شاید برای سایت دیگری درون این صفحه: ", "downloads", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            std::lock_guard lock(mutex);
            picked.clear();
        }
        const bool other = std::string_view(c.folder) != "backups";
        auto shell = start(c.url, accessible(persian_desktop(c.dark)));
        const pid_t pid = shell->pid();
        ASSERT_TRUE(reported("ready"));
        auto window = find_window_by_pid(x, pid);
        ASSERT_TRUE(window);
        auto page = page_area(pid);
        ASSERT_TRUE(page && page->x && page->y) << a11y().describe(pid);
        ASSERT_TRUE(click(x, *window, *page->x + page->width / 2, *page->y + page->height / 2));
        const std::string title =
            c.title + (other ? "\u2066" + other_origin + "\u2069" : std::string());
        auto chooser = find_window_by_title(x, title);
        ASSERT_TRUE(chooser) << a11y().describe(pid);
        EXPECT_EQ(
            a11y()
                .find_where(
                    pid,
                    [](const AccessibleWidget& w) { return w.name == "پشتیبان‌ها"; }, 2s)
                .has_value(),
            !other)
            << a11y().describe(pid);
        if (other) {
            std::this_thread::sleep_for(500ms);
            save_screenshot(std::string("file-chooser-of-another-site-") +
                            (c.dark ? "dark" : "light") + ".png");
        }
        // The file of the folder it opened in.
        ASSERT_TRUE(choose_file(pid, *chooser, "here.json", "here.json"));
        EXPECT_TRUE(reported(c.folder));
        send_close_request(x, *window);
        expect_exit_status_zero(*shell);
    }
}

// A page of another site that floods the channel with long and short texts costs the program
// no copy of them: it stays alive, its memory hardly grows and its window keeps answering, and
// the application's backup is saved afterwards. The figures are printed; the bounds on time
// are bench/run's to check.
TEST_F(AppSiteE2e, AFloodFromAnotherSiteCostsTheProgramNothing) {
    std::atomic<bool> done{false};
    attacker.set_handler("/flood-done", [&](const HttpRequest&) {
        done = true;
        return HttpResponse{200, "text/plain", "", {}};
    });
    const std::string flood = attacker.url("/trust/flood.html") + "?count=40&size=16777216&ms=5000";
    auto shell = start(pages.url("trust/go.html") + "?" + flood, accessible(PERSIAN));
    const pid_t pid = shell->pid();
    ASSERT_TRUE(wait_for_backup("app up"));
    ASSERT_TRUE(a11y().find(pid, "alert", BAR));
    const long before = resident_kib(pid).first;

    // Whether the window answers: a later start's request, which the program's main loop takes.
    auto folder = platform::folder_id(data_dir().string());
    ASSERT_TRUE(folder);
    std::chrono::milliseconds slowest{0};
    const auto start = std::chrono::steady_clock::now();
    while (!done && std::chrono::steady_clock::now() - start < 300s) {
        const auto asked = std::chrono::steady_clock::now();
        auto answer = platform::hand_over(*folder, {}, asked + 30s);
        ASSERT_EQ(answer, platform::HandOver::presented);
        slowest = std::max(slowest, std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now() - asked));
        ASSERT_TRUE(shell->running());
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(done) << "the page did not finish its flood";
    const auto [now, peak] = resident_kib(pid);
    std::printf(
        "flood of 40 texts of 16 Mi Persian letters and 5 s of short texts: main process "
        "%ld MiB before, %ld MiB after, peak %ld MiB (growth %ld MiB); slowest answer of "
        "the window %lld ms\n",
        before / 1024, now / 1024, peak / 1024, (peak - before) / 1024,
        static_cast<long long>(slowest.count()));
#ifndef TARNO_VESK_SANITIZED
    EXPECT_LE(peak - before, 256 * 1024) << "KiB";
#endif
    EXPECT_TRUE(backups() == std::vector<std::string>{"app up"});

    // Back to the application, whose backup is saved.
    ASSERT_TRUE(a11y().act(pid, "push button", BACK));
    ASSERT_TRUE(wait_for_backup("app again"));
}

}  // namespace
}  // namespace tarno_vesk::e2e
