// What becomes of a backup and of the settings beside it, and what the window says of it: a
// backup that could not be saved, or saved but not listed, and settings that could not be read
// are said until the user closes the notice; nothing else changes and the page hears nothing.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "e2e/support/e2e_support.hpp"
#include "settings/config.hpp"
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
    ASSERT_TRUE(a11y().act(pid, "push button", "بستن")) << a11y().describe(pid);
    EXPECT_TRUE(wait_until([&] { return !a11y().showing(pid, "alert", NOT_SAVED); }));
}

constexpr const char* NOT_READ = "پروندهٔ تنظیمات خوانده نشد";
constexpr const char* NOT_LISTED =
    "فهرست نسخه‌های پشتیبان به‌روز نشد";

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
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

// What a save cut short by an earlier run left in the backups folder is gone once this run saves.
TEST_F(ShellE2e, WhatAnUnfinishedSaveLeftGoesWithTheNextRunsSave) {
    fs::create_directories(data_dir() / "backups");
    std::ofstream(data_dir() / "backups" / ".tarno-vesk-backup-AbC123.tmp") << "half";
    auto shell = start(pages.url("save.html") + "?whole");
    ASSERT_TRUE(wait_for_backup("whole"));
    EXPECT_EQ(names_in(data_dir() / "backups").size(), 1u);
}

// Settings that cannot be read (a byte-order mark another editor added, a FIFO put in their
// place) are not lost to the next save: the old file is kept beside the new one, and the
// window says where, and that the next start may open another address. Light and dark.
TEST_F(ShellE2e, SettingsThatCannotBeReadAreKeptAsideAndSaid) {
    const std::string stored = R"({"app_url":"https://shop.example/app","backups":["/d/a.json"]})";
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark, a FIFO" : "light, a byte-order mark");
        TempDir data;
        if (dark) {
            ASSERT_EQ(::mkfifo((data.path() / "config.json").c_str(), 0600), 0);
        } else {
            std::ofstream(data.path() / "config.json") << "\xEF\xBB\xBF" << stored;
        }
        auto shell = start(
            pages.url("save.html") + "?after",
            accessible(persian_desktop(dark, {{"TARNO_VESK_DATA_DIR", data.path().string()}})));
        auto window = find_window_by_pid(x, shell->pid());
        ASSERT_TRUE(window);
        ASSERT_TRUE(a11y().find(shell->pid(), "alert", NOT_READ)) << a11y().describe(shell->pid());
        save_screenshot(dark ? "settings-kept-aside-dark.png" : "settings-kept-aside.png");

        const std::vector<std::string> names = names_in(data.path());
        ASSERT_EQ(names.size(), 4u) << ::testing::PrintToString(names);
        EXPECT_TRUE(names[2].starts_with("config.json.unreadable-")) << names[2];
        const fs::path kept = data.path() / names[2];
        if (dark) {
            EXPECT_TRUE(fs::is_fifo(kept));
        } else {
            EXPECT_EQ(read_text_file(kept), "\xEF\xBB\xBF" + stored);
        }
        const DesktopConfig now = load_config(data.path());
        EXPECT_FALSE(now.app_url);
        ASSERT_EQ(now.backups.size(), 1u);
        EXPECT_EQ(read_text_file(now.backups[0]), "after");
        send_close_request(x, *window);
        expect_exit_status_zero(*shell);
    }
}

// A backup written whose listing could not be saved is said in the window, with the reason,
// until the user closes it. Light and dark.
TEST_F(ShellE2e, ABackupListThatCannotBeSavedIsSaid) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a folder immutable";
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        TempDir data;
        fs::create_directories(data.path() / "webview2");
        fs::create_directories(data.path() / "backups");
        fs::permissions(data.path(), fs::perms::owner_all);
        // Nothing can be made in the data directory itself, not even by root: the settings
        // cannot be saved while the backups folder takes the backup.
        const std::string folder = data.path().string();
        if (std::system(("chattr +i '" + folder + "' 2>/dev/null").c_str()) != 0) {
            GTEST_SKIP() << "this file system cannot make a folder immutable";
        }
        struct Mutable {
            std::string folder;
            ~Mutable() { (void)std::system(("chattr -i '" + folder + "'").c_str()); }
        } made_mutable_again{folder};
        auto shell = start(
            pages.url("save.html") + "?unlisted",
            accessible(persian_desktop(dark, {{"TARNO_VESK_DATA_DIR", data.path().string()}})));
        auto window = find_window_by_pid(x, shell->pid());
        ASSERT_TRUE(window);
        ASSERT_TRUE(a11y().find(shell->pid(), "alert", NOT_LISTED))
            << a11y().describe(shell->pid());
        save_screenshot(dark ? "backup-not-listed-dark.png" : "backup-not-listed.png");
        ASSERT_EQ(names_in(data.path() / "backups").size(), 1u);
        EXPECT_EQ(read_text_file(data.path() / "backups" / names_in(data.path() / "backups")[0]),
                  "unlisted");
        EXPECT_FALSE(fs::exists(data.path() / "config.json"));
        send_close_request(x, *window);
        expect_exit_status_zero(*shell);
    }
}

}  // namespace
}  // namespace tarno_vesk::e2e
