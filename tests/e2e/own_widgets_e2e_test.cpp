// Every widget of the program's own reads under every theme a user may set: the desktop's
// light and dark styles, its high-contrast setting, and a theme chosen for GTK alone with
// GTK_THEME (dark, high-contrast, inverse high-contrast); and every button and field of its
// own has a Persian name for screen readers.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <ostream>

#include "e2e/support/e2e_support.hpp"
#include "screen.hpp"
#include "shell_fixture.hpp"

namespace tarno_vesk::e2e {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view BACKUP_FAILED = "نسخهٔ پشتیبان ذخیره نشد";
constexpr std::string_view SAVED = "بارگیری و ذخیره شد";  // «فاکتور.txt» بارگیری و ذخیره شد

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

// WCAG's least contrast for words of a normal size.
constexpr double LEAST_CONTRAST = 4.5;

struct Theme {
    const char* name;                 // in the test's name and its screenshots'
    bool dark;                        // the desktop's colour scheme
    bool high_contrast = false;       // the desktop's high-contrast setting
    const char* gtk_theme = nullptr;  // GTK_THEME
};

void PrintTo(const Theme& theme, std::ostream* out) {
    *out << theme.name;
}

class OwnWidgetsE2e : public ShellE2e, public ::testing::WithParamInterface<Theme> {
  protected:
    HttpServer other_site{TARNO_VESK_TEST_PAGES, "127.0.0.2"};

    std::string style() const { return GetParam().name; }

    EnvChanges session() {
        const Theme& theme = GetParam();
        EnvChanges extra;
        if (theme.gtk_theme != nullptr) extra["GTK_THEME"] = theme.gtk_theme;
        EnvChanges env = persian_desktop(theme.dark, extra);
        // Where libadwaita reads it on a desktop without the settings portal.
        std::ofstream(tmp.path() / "config" / "glib-2.0" / "settings" / "keyfile", std::ios::app)
            << "[org/gnome/desktop/a11y/interface]\nhigh-contrast="
            << (theme.high_contrast ? "true" : "false") << "\n";
        return accessible(env);
    }

    // The first showing label of `pid` whose words hold `words`, waiting up to `timeout`.
    std::optional<AccessibleWidget> label(pid_t pid, std::string_view words,
                                          std::chrono::milliseconds timeout = kDefaultTimeout) {
        return a11y().find_where(
            pid,
            [&](const AccessibleWidget& w) {
                return w.role == "label" && w.name.find(words) != std::string::npos && w.x && w.y &&
                       w.width > 0 && w.height > 0;
            },
            timeout);
    }

    // The contrast of the words of the label holding `words` against their ground, once the
    // label rests where it came to (a notice slides in).
    std::optional<TextContrast> contrast_of(pid_t pid, XWindow window, std::string_view words) {
        std::optional<TextContrast> contrast;
        wait_until([&] {
            auto before = label(pid, words);
            std::this_thread::sleep_for(300ms);
            auto after = label(pid, words, 0ms);
            if (!before || !after || before->x != after->x || before->y != after->y ||
                before->width != after->width || before->height != after->height) {
                return false;
            }
            contrast = text_contrast(
                colours_in(x, window, *after->x, *after->y, after->width, after->height));
            return true;
        });
        return contrast;
    }

    void expect_readable(pid_t pid, XWindow window, std::string_view words) {
        auto contrast = contrast_of(pid, window, words);
        ASSERT_TRUE(contrast) << "no words seen in «" << words << "»\n" << a11y().describe(pid);
        EXPECT_GE(contrast->ratio, LEAST_CONTRAST)
            << "«" << words << "»: words " << std::hex << contrast->text << " on "
            << contrast->ground << std::dec << ", " << contrast->ratio << ":1";
    }

    // Keeps a toast of a download over the page with the pointer resting on its words (a toast
    // stays while the pointer is on it); another download brings one back if it went before
    // the pointer came.
    void hold_download_toast(pid_t pid, XWindow window) {
        ASSERT_TRUE(wait_until(
            [&] {
                auto words = label(pid, SAVED, 0ms);
                if (!words) {
                    focus_page(pid, window);
                    send_key(x, window, XK_4);
                    words = label(pid, SAVED, 10s);
                }
                if (!words) return false;
                move_pointer(x, window, *words->x + words->width / 2,
                             *words->y + words->height / 2);
                std::this_thread::sleep_for(1s);
                auto still = label(pid, SAVED, 0ms);
                return still && still->x == words->x && still->y == words->y;
            },
            120s, 0ms))
            << a11y().describe(pid);
    }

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
    ASSERT_TRUE(a11y().find(pid, "alert", std::string(BACKUP_FAILED))) << a11y().describe(pid);
    ASSERT_TRUE(a11y().find(pid, "push button", "اجازه دادن")) << a11y().describe(pid);
    ASSERT_TRUE(a11y().find(pid, "push button", "باز کردن")) << a11y().describe(pid);
    ASSERT_TRUE(send_key(x, *window, XK_f, {XK_Control_L}));
    ASSERT_TRUE(a11y().find(pid, "entry", "متن جستجو"));
    type_text(xvfb->display(), "سلام");
    std::this_thread::sleep_for(500ms);
    // The words of a bar and of a toast stand out from their ground.
    expect_readable(pid, *window, BACKUP_FAILED);
    hold_download_toast(pid, *window);
    expect_readable(pid, *window, SAVED);
    shoot(pid, "bars-and-notices");
    ASSERT_TRUE(move_pointer(x, *window, 10, 10));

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

INSTANTIATE_TEST_SUITE_P(
    Themes, OwnWidgetsE2e,
    ::testing::Values(Theme{"light", false}, Theme{"dark", true},
                      Theme{"high-contrast", false, true}, Theme{"high-contrast-dark", true, true},
                      // The desktop's scheme the other way from the theme's.
                      Theme{"gtk-adwaita-dark", false, false, "Adwaita:dark"},
                      Theme{"gtk-high-contrast", true, false, "HighContrast"},
                      Theme{"gtk-high-contrast-inverse", false, false, "HighContrastInverse"}),
    [](const auto& info) {
        std::string name = info.param.name;
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    });

}  // namespace
}  // namespace tarno_vesk::e2e
