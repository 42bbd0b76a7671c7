// «افزودن به واژه‌نامه» in the right-click menu over a misspelt word: what
// lands in the user's personal dictionary, which other programs share, and that it is still known
// after a restart.
#include <gtest/gtest.h>

#include "e2e/support/e2e_support.hpp"
#include "shell_fixture.hpp"
#include "x11_actions.hpp"

// Last: their macros (Bool, None, Status) would break the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace tarno_vesk::e2e {
namespace {

namespace fs = std::filesystem;

constexpr const char* ADD_TO_DICTIONARY = "افزودن به واژه‌نامه";
constexpr const char* SELECT_ALL = "انتخاب همه";
constexpr const char* WORD = "کتابب";  // misspelt, in the first field of spelling.html
constexpr const char* GUESS = "کتاب";

class SpellingE2e : public ShellE2e {
  protected:
    // Where enchant keeps the user's own words in Persian.
    fs::path personal_dictionary() const { return tmp.path() / "config" / "enchant" / "fa.dic"; }

    // Which of spelling.html's misspelt words: the one at the top of the page, or with ?edges
    // the one at the bottom right-hand or left-hand corner of the window.
    enum class WordAt { top, bottom, left };

    // Opens the menu over the word, as a user does: a click into it, then a right click.
    bool open_menu_on_word(pid_t pid, XWindow window, WordAt at = WordAt::top) {
        auto page = page_area(pid);
        if (!page || !page->x || !page->y) return false;
        // The word is at the right-hand end of the first field (20 pixels in, 24-pixel type).
        int word_x = *page->x + page->width - 60;
        int word_y = *page->y + 40;
        if (at != WordAt::top) word_y = *page->y + page->height - 20;
        if (at == WordAt::bottom) word_x = *page->x + page->width - 30;
        if (at == WordAt::left) word_x = *page->x + 40;
        if (!click(x, window, word_x, word_y)) return false;
        std::this_thread::sleep_for(500ms);
        return click(x, window, word_x, word_y, 3) &&
               a11y().find(pid, "menu item", SELECT_ALL).has_value();
    }

    // What the spell checker's files under the test's home and configuration hold, as one text.
    std::string kept_words() const {
        std::string all;
        for (const fs::path& root : {home(), tmp.path() / "config"}) {
            if (!fs::exists(root)) continue;
            for (const auto& entry : fs::recursive_directory_iterator(root)) {
                const std::string name = entry.path().filename().string();
                if (entry.is_regular_file() &&
                    (name.starts_with(".aspell") ||
                     entry.path().parent_path().filename() == "enchant")) {
                    all += read_text_file(entry.path()).value_or("");
                }
            }
        }
        return all;
    }
};

class SpellingStylesE2e : public SpellingE2e, public ::testing::WithParamInterface<bool> {};

// A page that selects other text while the menu is open (two words and a line of 200,000
// letters) changes nothing: the word under the pointer when the menu opened is the one added.
TEST_P(SpellingStylesE2e, OnlyTheWordUnderThePointerIsAdded) {
    const bool dark = GetParam();
    auto shell = start(pages.url("counter/spelling.html?move"), accessible(persian_desktop(dark)));
    const pid_t pid = shell->pid();
    ASSERT_TRUE(wait_for_backup("spelling ready"));
    auto window = find_window_by_pid(x, pid);
    ASSERT_TRUE(window);
    ASSERT_TRUE(open_menu_on_word(pid, *window)) << a11y().describe(pid);
    ASSERT_TRUE(a11y().find(pid, "menu item", ADD_TO_DICTIONARY)) << a11y().describe(pid);
    ASSERT_TRUE(wait_for_backup("moved"));
    save_screenshot(std::string("spelling-add-") + (dark ? "dark" : "light") + ".png");
    ASSERT_TRUE(a11y().act(pid, "menu item", ADD_TO_DICTIONARY));

    // The engine makes the file empty at its start; the word comes later.
    ASSERT_TRUE(wait_until([&] {
        return !read_text_file(personal_dictionary()).value_or("").empty();
    })) << kept_words();
    // Enchant's list and whatever its providers keep beside it.
    const std::string kept = kept_words();
    ASSERT_LT(kept.size(), 200u) << "the page's text was added";
    EXPECT_EQ(kept.find("ربوده"), std::string::npos) << kept;
    EXPECT_EQ(read_text_file(personal_dictionary()).value_or(""), std::string(WORD) + "\n");
    send_close_request(x, *window);
    expect_exit_status_zero(*shell);
}

INSTANTIATE_TEST_SUITE_P(Styles, SpellingStylesE2e, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "dark" : "light"; });

// A word added is kept where enchant keeps the user's words, and is no longer marked, in this
// run and in the next one on the same data directory and home.
TEST_F(SpellingE2e, AnAddedWordIsKnownAfterARestart) {
    auto shell = start(pages.url("counter/spelling.html"), accessible(persian_desktop(false)));
    ASSERT_TRUE(wait_for_backup("spelling ready"));
    auto window = find_window_by_pid(x, shell->pid());
    ASSERT_TRUE(window);
    ASSERT_TRUE(open_menu_on_word(shell->pid(), *window)) << a11y().describe(shell->pid());
    ASSERT_TRUE(a11y().act(shell->pid(), "menu item", ADD_TO_DICTIONARY))
        << a11y().describe(shell->pid());
    ASSERT_TRUE(wait_until([&] {
        return read_text_file(personal_dictionary()).value_or("") == std::string(WORD) + "\n";
    })) << kept_words();
    ASSERT_TRUE(open_menu_on_word(shell->pid(), *window)) << a11y().describe(shell->pid());
    EXPECT_FALSE(a11y().showing(shell->pid(), "menu item", ADD_TO_DICTIONARY));
    send_close_request(x, *window);
    expect_exit_status_zero(*shell);

    shell = start(pages.url("counter/spelling.html"), accessible(persian_desktop(false)));
    ASSERT_TRUE(wait_for_backup("spelling ready", 2));
    window = find_window_by_pid(x, shell->pid());
    ASSERT_TRUE(window);
    ASSERT_TRUE(open_menu_on_word(shell->pid(), *window)) << a11y().describe(shell->pid());
    EXPECT_FALSE(a11y().showing(shell->pid(), "menu item", ADD_TO_DICTIONARY))
        << a11y().describe(shell->pid());
    EXPECT_FALSE(a11y().showing(shell->pid(), "menu item", GUESS));
    send_close_request(x, *window);
    expect_exit_status_zero(*shell);
}

// On a screen of 1280x720 with a panel, the menu over a misspelt word at the bottom or the left
// edge of the window opens whole and on the screen (upwards, or towards the right), at the size
// it has where there is room: nothing of it is off the screen, under the panel or reached only by
// scrolling.
class SpellingOnASmallScreenE2e : public SpellingE2e {
  protected:
    static void SetUpTestSuite() { use_small_screen(); }

    // The menu opened over the word at `at`, where it is on the screen once it stands still;
    // closed again with Escape.
    std::optional<ScreenRect> menu_over_word(pid_t pid, XWindow window, WordAt at,
                                             const char* screenshot) {
        if (!open_menu_on_word(pid, window, at)) {
            ADD_FAILURE() << a11y().describe(pid);
            return std::nullopt;
        }
        std::vector<ScreenRect> last;
        auto same = [](const std::vector<ScreenRect>& a, const std::vector<ScreenRect>& b) {
            return a.size() == 1 && b.size() == 1 && a[0].x == b[0].x && a[0].y == b[0].y &&
                   a[0].width == b[0].width && a[0].height == b[0].height;
        };
        const bool settled = wait_until(
            [&] {
                auto now = popups_on_screen(x);
                bool still = same(now, last);
                last = now;
                return still;
            },
            kDefaultTimeout, 300ms);
        save_screenshot(screenshot);
        // Straight to the menu, which holds the keyboard.
        XTestFakeKeyEvent(x.get(), XKeysymToKeycode(x.get(), XK_Escape), True, CurrentTime);
        XTestFakeKeyEvent(x.get(), XKeysymToKeycode(x.get(), XK_Escape), False, CurrentTime);
        XSync(x.get(), False);
        if (!wait_until([&] { return popups_on_screen(x).empty(); })) return std::nullopt;
        return settled ? std::optional(last[0]) : std::nullopt;
    }
};

TEST_F(SpellingOnASmallScreenE2e, TheMenuAtTheBottomOrTheLeftEdgeOpensWholeOnTheScreen) {
    // A desktop's panel along the bottom, which menus keep clear of as windows do.
    constexpr int PANEL = 48;
    BottomPanel panel(x, PANEL);
    ASSERT_TRUE(wait_until([&] {
        auto area = work_area(x);
        return area && area->height == 720 - PANEL;
    }));
    auto shell =
        start(pages.url("counter/spelling.html?edges"), accessible(persian_desktop(false)));
    const pid_t pid = shell->pid();
    ASSERT_TRUE(wait_for_backup("spelling ready"));
    auto window = find_window_by_pid(x, pid);
    ASSERT_TRUE(window);
    // The window's first size does not fit this screen: it opens maximised, filling it.
    ASSERT_TRUE(wait_until([&] { return window_maximized(x, *window); }));

    auto roomy = menu_over_word(pid, *window, WordAt::top, "spelling-menu-with-room.png");
    ASSERT_TRUE(roomy);
    struct Case {
        WordAt at;
        const char* screenshot;
    };
    for (const Case& edge : {Case{WordAt::bottom, "spelling-menu-at-the-bottom.png"},
                             Case{WordAt::left, "spelling-menu-at-the-left.png"}}) {
        SCOPED_TRACE(edge.screenshot);
        auto menu = menu_over_word(pid, *window, edge.at, edge.screenshot);
        ASSERT_TRUE(menu);
        EXPECT_GE(menu->x, 0);
        EXPECT_GE(menu->y, 0);
        EXPECT_LE(menu->x + menu->width, 1280);
        EXPECT_LE(menu->y + menu->height, 720 - PANEL);
        EXPECT_EQ(menu->height, roomy->height) << "shrunk to scroll";
        EXPECT_EQ(menu->width, roomy->width);
    }
    send_close_request(x, *window);
    expect_exit_status_zero(*shell);
}

}  // namespace
}  // namespace tarno_vesk::e2e
