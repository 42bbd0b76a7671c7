// A backup that could not be saved is said in the window, and stays said until the user
// closes the notice; nothing else changes and the page hears nothing.
#include <gtest/gtest.h>

#include <fstream>

#include "e2e/support/e2e_support.hpp"
#include "shell_fixture.hpp"

namespace tarno_vesk::e2e {
namespace {

namespace fs = std::filesystem;

constexpr const char* NOT_SAVED = "نسخهٔ پشتیبان ذخیره نشد";

TEST_F(ShellE2e, ABackupThatCannotBeSavedIsSaidUntilClosed) {
    fs::create_directories(data_dir());
    std::ofstream(data_dir() / "backups") << "a file where the folder should be";
    auto shell = start(pages.url("save.html") + "?lost",
                       accessible({{"LANG", "fa_IR.UTF-8"}, {"LANGUAGE", "fa"}}));
    const pid_t pid = shell->pid();
    ASSERT_TRUE(a11y().find(pid, "alert", NOT_SAVED)) << a11y().describe(pid);
    save_screenshot("backup-failed-notice.png");
    EXPECT_EQ(read_text_file(data_dir() / "backups"), "a file where the folder should be");
    EXPECT_FALSE(fs::exists(data_dir() / "config.json"));

    // It stays until closed.
    std::this_thread::sleep_for(std::chrono::seconds(7));
    EXPECT_TRUE(a11y().showing(pid, "alert", NOT_SAVED));
    ASSERT_TRUE(a11y().act(pid, "push button", "بستن"));
    EXPECT_TRUE(wait_until([&] { return !a11y().showing(pid, "alert", NOT_SAVED); }));
}

}  // namespace
}  // namespace tarno_vesk::e2e
