// Every widget of the program's own reads in the desktop's light style and in its dark one,
// and every button and field of its own has a Persian name for screen readers.
#include <gtest/gtest.h>

#include <fstream>

#include "e2e/support/e2e_support.hpp"
#include "shell_fixture.hpp"

namespace tarno_vesk::e2e {
namespace {

namespace fs = std::filesystem;

// The roles of what a user presses or types into.
bool pressed_or_typed(const AccessibleWidget& widget) {
    return widget.role == "push button" || widget.role == "toggle button" ||
           widget.role == "entry" || widget.role == "text" || widget.role == "check box" ||
           widget.role == "menu item" || widget.role == "link";
}

// Whether `text` has a letter of the Arabic script, as every Persian name has.
bool persian(const std::string& text) {
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        auto lead = static_cast<unsigned char>(text[i]);
        if (lead == 0xD8 || lead == 0xD9 || lead == 0xDA || lead == 0xDB) return true;
    }
    return false;
}

class OwnWidgetsE2e : public ShellE2e, public ::testing::WithParamInterface<bool> {
  protected:
    HttpServer other_site{TARNO_VESK_TEST_PAGES, "127.0.0.2"};

    bool dark() const { return GetParam(); }
    std::string style() const { return dark() ? "dark" : "light"; }

    EnvChanges session() { return accessible(persian_desktop(dark())); }

    void expect_named(pid_t pid, const std::string& where) {
        int seen = 0;
        for (const auto& widget : a11y().widgets(pid)) {
            if (!widget.showing || !pressed_or_typed(widget)) continue;
            ++seen;
            EXPECT_TRUE(persian(widget.name))
                << where << ": a " << widget.role << " named \"" << widget.name << "\"";
        }
        EXPECT_GT(seen, 0) << where;
    }

    // A click on an empty corner of the page, so that keys go to it.
    void focus_page(pid_t pid, XWindow window) {
        auto page = page_area(pid);
        ASSERT_TRUE(page && page->x && page->y);
        ASSERT_TRUE(click(x, window, *page->x + 20, *page->y + page->height - 20));
    }

    void shoot(pid_t pid, const std::string& name) {
        save_screenshot(name + "-" + style() + ".png");
        expect_named(pid, name);
    }
};

TEST_P(OwnWidgetsE2e, ReadableAndNamed) {
    fs::create_directories(data_dir());
    std::ofstream(data_dir() / "backups") << "a file where the folder should be";
    auto shell =
        start(pages.url("widgets.html") + "?" + other_site.url("/keys/one.html"), session());
    const pid_t pid = shell->pid();
    auto window = find_window_by_pid(x, pid);
    ASSERT_TRUE(window);

    // The bars and notices of the page: a failure, a question, a toast, the find bar.
    ASSERT_TRUE(a11y().find(pid, "alert", "نسخهٔ پشتیبان ذخیره نشد")) << a11y().describe(pid);
    ASSERT_TRUE(a11y().find(pid, "push button", "اجازه دادن")) << a11y().describe(pid);
    ASSERT_TRUE(a11y().find(pid, "push button", "باز کردن")) << a11y().describe(pid);
    ASSERT_TRUE(send_key(x, *window, XK_f, {XK_Control_L}));
    ASSERT_TRUE(a11y().find(pid, "entry", "متن جستجو"));
    type_text(xvfb->display(), "سلام");
    std::this_thread::sleep_for(500ms);
    shoot(pid, "bars-and-notices");

    // The list of downloads.
    ASSERT_TRUE(send_key(x, *window, XK_j, {XK_Control_L}));
    auto list = find_window_by_title(x, "بارگیری‌ها");
    ASSERT_TRUE(list);
    ASSERT_TRUE(a11y().find(pid, "push button", "نمایش در پوشه فاکتور.txt"));
    shoot(pid, "downloads-list");
    ASSERT_TRUE(send_key(x, *list, XK_Escape));
    ASSERT_TRUE(wait_until([&] { return !window_viewable(x, *list); }));

    // A dialog of the page's.
    ASSERT_TRUE(a11y().act(pid, "push button", "بستن نوار جستجو"));
    // The key that opens it is pressed again if the page had not taken the focus back yet.
    ASSERT_TRUE(wait_until(
        [&] {
            auto page = page_area(pid);
            return page && page->x && page->y &&
                   click(x, *window, *page->x + 20, *page->y + page->height - 20) &&
                   send_key(x, *window, XK_1) &&
                   a11y().find(pid, "push button", "تأیید", 3s).has_value();
        },
        30s, 0ms))
        << a11y().describe(pid);
    shoot(pid, "dialog");
    ASSERT_TRUE(a11y().act(pid, "push button", "تأیید"));
    ASSERT_TRUE(wait_until([&] { return !a11y().showing(pid, "push button", "تأیید"); }));

    // A page of another site under its bar.
    focus_page(pid, *window);
    ASSERT_TRUE(send_key(x, *window, XK_2));
    ASSERT_TRUE(a11y().find(pid, "alert", "این صفحه از برنامه نیست")) << a11y().describe(pid);
    std::this_thread::sleep_for(500ms);
    shoot(pid, "other-site");
    ASSERT_TRUE(a11y().act(pid, "push button", "بازگشت به برنامه"));
    ASSERT_TRUE(
        wait_until([&] { return !a11y().showing(pid, "alert", "این صفحه از برنامه نیست"); }));

    send_close_request(x, *window);
    expect_exit_status_zero(*shell);

    // A page closed itself (which a page may do while it is the first in its history).
    auto closing = start(pages.url("widgets.html"), session());
    window = find_window_by_pid(x, closing->pid());
    ASSERT_TRUE(window);
    // The page has run its script once its backup's failure is said.
    ASSERT_TRUE(a11y().find(closing->pid(), "alert", "نسخهٔ پشتیبان ذخیره نشد"))
        << a11y().describe(closing->pid());
    focus_page(closing->pid(), *window);
    ASSERT_TRUE(send_key(x, *window, XK_3));
    ASSERT_TRUE(a11y().find(closing->pid(), "push button", "باز کردن دوبارهٔ برنامه"))
        << a11y().describe(closing->pid());
    shoot(closing->pid(), "page-closed");
    send_close_request(x, *window);
    expect_exit_status_zero(*closing);

    // The failure page.
    auto failed = start("http://127.0.0.1:9/app", session());
    ASSERT_TRUE(find_window_by_pid(x, failed->pid()));
    std::this_thread::sleep_for(2s);
    save_screenshot("failure-page-" + style() + ".png");
}

INSTANTIATE_TEST_SUITE_P(Styles, OwnWidgetsE2e, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "dark" : "light"; });

}  // namespace
}  // namespace tarno_vesk::e2e
