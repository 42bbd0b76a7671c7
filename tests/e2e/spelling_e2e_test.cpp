// «افزودن به واژه‌نامه» in the right-click menu over a misspelt word: what
// lands in the user's personal dictionary, which other programs share, and that it is still known
// after a restart.
#include <gtest/gtest.h>

#include "e2e/support/e2e_support.hpp"
#include "shell_fixture.hpp"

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

    // Opens the menu over the word, as a user does: a click into it, then a right click.
    bool open_menu_on_word(pid_t pid, XWindow window) {
        auto page = page_area(pid);
        if (!page || !page->x || !page->y) return false;
        // The word is at the right-hand end of the first field (20 pixels in, 24-pixel type).
        const int word_x = *page->x + page->width - 60;
        const int word_y = *page->y + 40;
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

}  // namespace
}  // namespace tarno_vesk::e2e
