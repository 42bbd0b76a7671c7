// Backups a shop can trust: each one saved is copied byte for byte to the second place named in
// webview2/backup-copy.json; copies that wait for a drive are made as soon as it is mounted, or
// made writable again;
// a backup that does not fit on its disk is refused before anything is written, and a disk
// that runs short of room is said.
#include <gtest/gtest.h>

#include <X11/keysym.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "e2e/support/e2e_support.hpp"
#include "shell_fixture.hpp"

namespace tarno_vesk::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* NOT_SAVED = "نسخهٔ پشتیبان ذخیره نشد";
constexpr const char* LOW_ROOM =
    "جای خالی دیسک نسخه‌های پشتیبان کم است";
constexpr const char* TWO_WAITING = "کپی ۲ نسخهٔ پشتیبان در انتظار است";
constexpr const char* ONE_WAITING = "کپی یک نسخهٔ پشتیبان در انتظار است";
constexpr const char* READ_ONLY = "فقط خواندنی است";
constexpr const char* BACKUPS_WINDOW = "نسخه‌های پشتیبان";

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    if (!fs::is_directory(folder)) return names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The second place chosen before the program starts.
void choose_place(const fs::path& data, const fs::path& place) {
    fs::create_directories(data / "webview2");
    std::ofstream(data / "webview2" / "backup-copy.json")
        << "{\"folder\": \"" << place.string() << "\"}\n";
}

// Whether `place` holds a copy of every backup in `data`, with the same bytes, and nothing else.
bool copied_whole(const fs::path& data, const fs::path& place, std::size_t count) {
    const auto backups = names_in(data / "backups");
    if (backups.size() != count || names_in(place) != backups) return false;
    return std::ranges::all_of(backups, [&](const std::string& name) {
        return read_text_file(data / "backups" / name) == read_text_file(place / name);
    });
}

// A tmpfs mounted for the test, gone with it.
struct Mount {
    fs::path at;
    bool mounted = false;
    Mount(fs::path where, const std::string& options) : at(std::move(where)) {
        fs::create_directories(at);
        mounted = ::mount("tmpfs", at.c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    ~Mount() {
        if (mounted) ::umount2(at.c_str(), MNT_DETACH);
    }
    Mount(const Mount&) = delete;
    Mount& operator=(const Mount&) = delete;

    // Mounted anew read-only, or writable: what the system's mount monitor reports as a change.
    bool remount(bool read_only, const std::string& options) {
        const unsigned long flags = MS_REMOUNT | (read_only ? MS_RDONLY : 0);
        return ::mount("tmpfs", at.c_str(), "tmpfs", flags, options.c_str()) == 0;
    }
};

// Whether a showing label of `pid` says all of `words`.
bool label_says(const Accessibility& a11y, pid_t pid, const std::vector<std::string>& words) {
    return a11y
        .find_where(pid,
                    [&](const AccessibleWidget& w) {
                        return w.role == "label" &&
                               std::ranges::all_of(words, [&](const std::string& word) {
                                   return w.name.find(word) != std::string::npos;
                               });
                    })
        .has_value();
}

TEST_F(ShellE2e, EachBackupIsCopiedByteForByteToTheSecondPlace) {
    const fs::path place = tmp.path() / "second place";
    fs::create_directories(place);
    choose_place(data_dir(), place);
    auto shell = start(pages.url("backups_in_a_row.html") + "?small=3");
    ASSERT_TRUE(wait_until([&] { return copied_whole(data_dir(), place, 3); }))
        << names_in(place).size() << " copies of " << names_in(data_dir() / "backups").size();
    EXPECT_EQ(backups(),
              (std::vector<std::string>{R"({"نسخه":1})", R"({"نسخه":2})", R"({"نسخه":3})"}));
    const auto sums = read_text_file(data_dir() / "webview2" / "backup-sums.json");
    ASSERT_TRUE(sums);
    for (const std::string& name : names_in(place))
        EXPECT_NE(sums->find(name), std::string::npos) << *sums;
}

// The place is a drive that is not plugged in when the backups are saved: the copies wait, one
// notice says so, and they are made once the drive is mounted, without another backup.
TEST_F(ShellE2e, CopiesWaitForTheSecondPlaceAndAreMadeWhenItIsMounted) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount the second place";
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        TempDir data;
        const fs::path drive = data.path() / "drive";
        choose_place(data.path(), drive);
        auto shell = start(
            pages.url("backups_in_a_row.html") + "?small=2",
            accessible(persian_desktop(dark, {{"TARNO_VESK_DATA_DIR", data.path().string()}})));
        ASSERT_TRUE(a11y().find(shell->pid(), "alert", TWO_WAITING))
            << a11y().describe(shell->pid());
        save_screenshot(dark ? "copies-waiting-dark.png" : "copies-waiting.png");
        EXPECT_EQ(names_in(data.path() / "backups").size(), 2u);
        EXPECT_FALSE(fs::exists(drive));  // never made in place of the drive

        Mount mounted(drive, "size=4g,mode=0700");
        ASSERT_TRUE(mounted.mounted);
        EXPECT_TRUE(wait_until([&] { return copied_whole(data.path(), drive, 2); }, 15s))
            << names_in(drive).size() << " copies";
        EXPECT_TRUE(
            wait_until([&] { return !a11y().showing(shell->pid(), "alert", TWO_WAITING); }));
        shell->kill(SIGTERM);
        expect_exit_status_zero(*shell);
    }
}

// The place is a drive mounted read-only (root writes anywhere else) when a backup is saved: the
// backup is saved whole, the notice and the backups window say its copy waits and why, and once
// the drive is writable again the copy is made byte for byte, without another backup.
TEST_F(ShellE2e, ACopyWaitsWhileTheSecondPlaceIsReadOnlyAndIsMadeOnceItIsWritable) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount the second place";
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        TempDir data;
        const fs::path drive = data.path() / "drive";
        const std::string options = "size=64m,mode=0700";
        Mount mounted(drive, options);
        ASSERT_TRUE(mounted.mounted);
        ASSERT_TRUE(mounted.remount(true, options));
        choose_place(data.path(), drive);
        auto shell = start(
            pages.url("backups_in_a_row.html") + "?small=1",
            accessible(persian_desktop(dark, {{"TARNO_VESK_DATA_DIR", data.path().string()}})));
        const pid_t pid = shell->pid();
        ASSERT_TRUE(a11y().find(pid, "alert", ONE_WAITING)) << a11y().describe(pid);
        EXPECT_TRUE(label_says(a11y(), pid, {READ_ONLY})) << a11y().describe(pid);
        const auto saved = names_in(data.path() / "backups");
        ASSERT_EQ(saved.size(), 1u);
        EXPECT_EQ(read_text_file(data.path() / "backups" / saved[0]), R"({"نسخه":1})");
        EXPECT_TRUE(names_in(drive).empty());
        save_screenshot(dark ? "copy-read-only-dark.png" : "copy-read-only.png");

        // The backups window says the same of the place and of the backup's copy.
        auto window = find_window_by_pid(x, pid);
        ASSERT_TRUE(window);
        ASSERT_TRUE(send_key(x, *window, XK_B, {XK_Control_L, XK_Shift_L}));
        auto list = find_window_by_title(x, BACKUPS_WINDOW);
        ASSERT_TRUE(list);
        EXPECT_TRUE(label_says(a11y(), pid, {"نمی‌توان نوشت", READ_ONLY}))
            << a11y().describe(pid);
        EXPECT_TRUE(label_says(a11y(), pid, {saved[0], "کپی در انتظار"})) << a11y().describe(pid);
        save_screenshot(dark ? "copy-read-only-window-dark.png" : "copy-read-only-window.png");
        ASSERT_TRUE(send_key(x, *list, XK_Escape));
        ASSERT_TRUE(wait_until([&] { return !find_window_by_title(x, BACKUPS_WINDOW, 0ms); }));

        ASSERT_TRUE(mounted.remount(false, options));
        EXPECT_TRUE(wait_until([&] { return copied_whole(data.path(), drive, 1); }, 15s))
            << names_in(drive).size() << " copies";
        EXPECT_TRUE(wait_until([&] { return !a11y().showing(pid, "alert", ONE_WAITING); }));
        shell->kill(SIGTERM);
        expect_exit_status_zero(*shell);
    }
}

// On a file system of 32 MiB, a short backup is saved (and the room left said to be short), and
// one of about 23 MB, which with the room every file system keeps to spare does not fit, is
// refused with what it needs and what there is: no part of it is left on the disk.
TEST_F(ShellE2e, ABackupTooLargeForItsDiskIsRefusedBeforeItIsWritten) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount a small file system";
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        TempDir data;
        Mount small(data.path() / "backups", "size=32m,mode=0700");
        ASSERT_TRUE(small.mounted);
        auto shell = start(
            pages.url("backups_in_a_row.html") + "?small=1&lines=800000",
            accessible(persian_desktop(dark, {{"TARNO_VESK_DATA_DIR", data.path().string()}})));
        const pid_t pid = shell->pid();
        ASSERT_TRUE(a11y().find(pid, "alert", NOT_SAVED, 60s)) << a11y().describe(pid);
        ASSERT_TRUE(a11y().find(pid, "alert", LOW_ROOM)) << a11y().describe(pid);
        save_screenshot(dark ? "backup-no-room-dark.png" : "backup-no-room.png");
        const auto names = names_in(data.path() / "backups");
        ASSERT_EQ(names.size(), 1u) << names.back();
        EXPECT_EQ(read_text_file(data.path() / "backups" / names[0]), R"({"نسخه":1})");
        shell->kill(SIGTERM);
        expect_exit_status_zero(*shell);
    }
}

}  // namespace
}  // namespace tarno_vesk::e2e
