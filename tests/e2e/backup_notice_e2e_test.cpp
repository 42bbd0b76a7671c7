// A backup that could not be saved is said in the window, and stays said until the user
// closes the notice; nothing else changes and the page hears nothing.
#include <gtest/gtest.h>

#include <fstream>

#include "e2e/support/e2e_support.hpp"
#include "screen.hpp"
#include "shell_fixture.hpp"

namespace tarno_vesk::e2e {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t ERROR_NOTICE = 0xfde8e8;

TEST_F(ShellE2e, ABackupThatCannotBeSavedIsSaidUntilClosed) {
    fs::create_directories(data_dir());
    std::ofstream(data_dir() / "backups") << "a file where the folder should be";
    auto shell =
        start(pages.url("save.html") + "?lost", {{"LANG", "fa_IR.UTF-8"}, {"LANGUAGE", "fa"}});
    auto window = find_window_by_pid(x, shell->pid());
    ASSERT_TRUE(window);
    auto notice = settled_colour(x, *window, ERROR_NOTICE);
    ASSERT_TRUE(notice);
    save_screenshot("backup-failed-notice.png");
    EXPECT_EQ(read_text_file(data_dir() / "backups"), "a file where the folder should be");
    EXPECT_FALSE(fs::exists(data_dir() / "config.json"));

    // It stays until closed; the close button is at the row's far end, on the left.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_GT(count_pixels(x, *window, ERROR_NOTICE), 0);
    ASSERT_TRUE(click(x, *window, notice->left + 28, notice->middle().y));
    EXPECT_TRUE(wait_until([&] { return count_pixels(x, *window, ERROR_NOTICE) == 0; }));
}

// A backup text cut inside a surrogate pair (JSON.stringify writes the lone half as an
// escape) is saved with U+FFFD in its place, short or long enough to come in pieces.
TEST_F(ShellE2e, ABackupCutInsideASurrogatePairIsSaved) {
    auto shell = start(pages.url("cut_pair.html"));
    ASSERT_TRUE(wait_for_backup("END"));
    EXPECT_EQ(backups(), (std::vector<std::string>{
                             "{\"product\":\"دسته گل \U0001F339\uFFFD\"}",
                             std::string(3 << 20, 'x') + "\uFFFD",
                             "END",
                         }));
}

}  // namespace
}  // namespace tarno_vesk::e2e
