// Closing loses nothing: the window closed (or the program told to end by a signal, as at
// logout or shutdown) while the page hands over a large backup, or right after, ends the
// program with status 0 once the backup is whole in its file and listed; a later start waits
// for that; and a save that fails after the page closed itself is said in the window.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <fstream>
#include <string>

#include "e2e/support/e2e_support.hpp"
#include "platform/single_instance.hpp"
#include "settings/config.hpp"
#include "shell_fixture.hpp"

namespace tarno_vesk::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Lines of pages/big_backup.html: about 100 MiB of UTF-8, a few seconds of the page's call on
// a loaded machine.
constexpr int LINES = 3'700'000;

std::string big_backup() {
    std::string text;
    text.reserve(std::size_t{LINES} * 30);
    for (int i = 0; i < LINES; ++i)
        text += "سطر " + std::to_string(i) + " فروشگاه\n";
    return text;
}

class ClosingE2e : public ShellE2e {
  protected:
    std::atomic<bool> saving{false};
    std::atomic<bool> returned{false};
    std::atomic<bool> closed{false};
    std::atomic<bool> returned_after_close{false};

    void SetUp() override {
        ShellE2e::SetUp();
        pages.set_handler("/saving", [this](const HttpRequest&) {
            saving = true;
            return HttpResponse{204, "text/plain", "", {}};
        });
        pages.set_handler("/returned", [this](const HttpRequest&) {
            returned_after_close = closed.load();
            returned = true;
            return HttpResponse{204, "text/plain", "", {}};
        });
    }

    std::unique_ptr<Process> start_big_backup(const fs::path& data) {
        saving = returned = closed = returned_after_close = false;
        return start(pages.url("big_backup.html") + "?lines=" + std::to_string(LINES),
                     {{"TARNO_VESK_DATA_DIR", data.string()}});
    }

    // What is in the backups folder of `data`, names and all.
    static std::vector<std::string> names_in(const fs::path& folder) {
        std::vector<std::string> names;
        if (!fs::is_directory(folder)) return names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename());
        return names;
    }
};

// The window closed by its close button or the program told to end with SIGTERM, while the
// page's call still hands the backup over or right after it has returned: the backup is whole,
// listed, no temporary file is left, and the program ends with status 0.
TEST_F(ClosingE2e, ABackupUnderWayWhenTheProgramIsToldToEndIsSavedWhole) {
    const std::string expected = big_backup();
    struct Case {
        const char* name;
        bool by_signal;
        bool during_call;
    } cases[] = {
        {"closed during the call", false, true},
        {"closed after the call", false, false},
        {"SIGTERM during the call", true, true},
        {"SIGTERM after the call", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path data = tmp.path() / c.name;
        auto shell = start_big_backup(data);
        auto window = find_window_by_pid(x, shell->pid());
        ASSERT_TRUE(window);
        std::atomic<bool>& moment = c.during_call ? saving : returned;
        ASSERT_TRUE(wait_until([&] { return moment.load(); }, 3min, 5ms));
        closed = true;
        if (c.by_signal) {
            shell->kill(SIGTERM);
        } else {
            send_close_request(x, *window);
        }
        // The window goes at once, whatever is still to be saved.
        EXPECT_TRUE(wait_until([&] { return !window_viewable(x, *window); }));
        auto status = shell->wait_for_exit(3min);
        ASSERT_TRUE(status) << "still running";
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "status " << *status;
        if (c.during_call) {
            EXPECT_TRUE(returned_after_close) << "the page's call ended before the close";
        }

        const std::vector<std::string> names = names_in(data / "backups");
        ASSERT_EQ(names.size(), 1u) << ::testing::PrintToString(names);
        EXPECT_TRUE(names[0].starts_with("tarno-vesk-backup-")) << names[0];
        const DesktopConfig config = load_config(data);
        ASSERT_EQ(config.backups.size(), 1u);
        EXPECT_EQ(fs::path(config.backups[0]).filename(), names[0]);
        const std::string saved = read_text_file(config.backups[0]).value_or("");
        ASSERT_EQ(saved.size(), expected.size());
        EXPECT_TRUE(saved == expected) << "the saved backup differs from the page's";
        EXPECT_NE(shell->read_stderr().find("backup saved: " + config.backups[0]),
                  std::string::npos);
    }
}

// A start right after the window closed over a backup under way waits for the program that is
// still saving it, then opens its own window with every backup listed, in order.
TEST_F(ClosingE2e, AStartRightAfterACloseWaitsForTheSaveAndListsEveryBackup) {
    auto first = start_big_backup(data_dir());
    auto window = find_window_by_pid(x, first->pid());
    ASSERT_TRUE(window);
    ASSERT_TRUE(wait_until([&] { return saving.load(); }, 3min, 5ms));
    closed = true;
    send_close_request(x, *window);
    ASSERT_TRUE(wait_until([&] { return !window_viewable(x, *window); }));

    // It may say that it waits, in a window of its own, before its window opens.
    auto next = start(pages.url("keys.html"), {}, false);
    auto status = first->wait_for_exit(3min);
    ASSERT_TRUE(status) << "still running";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "status " << *status;
    ASSERT_TRUE(wait_for_backup("load")) << next->read_stderr();
    auto next_window = find_window_by_pid(x, next->pid());
    ASSERT_TRUE(next_window);
    const std::vector<std::string> saved = backups();
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_TRUE(saved[0] == big_backup()) << "the first backup differs from the page's";
    EXPECT_EQ(saved[1], "load");
    send_close_request(x, *next_window);
    expect_exit_status_zero(*next);
}

// A backup that fails once the window has gone (its folder is a file) is kept for the next
// start, which says so once, with the reason, light and dark; standard error says it at once.
TEST_F(ClosingE2e, ASaveThatFailsWhileTheProgramEndsIsToldAtTheNextStart) {
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        const fs::path data = tmp.path() / (dark ? "ending-dark" : "ending-light");
        fs::create_directories(data);
        std::ofstream(data / "backups") << "a file where the folder would be";
        saving = returned = closed = returned_after_close = false;
        auto first = start(pages.url("big_backup.html") + "?lines=" + std::to_string(LINES),
                           {{"TARNO_VESK_DATA_DIR", data.string()}});
        auto window = find_window_by_pid(x, first->pid());
        ASSERT_TRUE(window);
        ASSERT_TRUE(wait_until([&] { return saving.load(); }, 3min, 5ms));
        closed = true;
        send_close_request(x, *window);
        auto status = first->wait_for_exit(3min);
        ASSERT_TRUE(status) << "still running";
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "status " << *status;
        EXPECT_NE(first->read_stderr().find("backup not saved in " + (data / "backups").string()),
                  std::string::npos)
            << first->read_stderr();

        fs::remove(data / "backups");  // mended before the next start, which saves fine
        auto next =
            start(pages.url("keys/one.html"),
                  accessible(persian_desktop(dark, {{"TARNO_VESK_DATA_DIR", data.string()}})));
        const pid_t pid = next->pid();
        ASSERT_TRUE(a11y().find(pid, "label", "آخرین نسخهٔ پشتیبان پیش از بستن ذخیره نشد"))
            << a11y().describe(pid);
        EXPECT_TRUE(a11y().find_where(pid, [&](const AccessibleWidget& w) {
            return w.role == "label" &&
                   w.name.find((data / "backups").string()) != std::string::npos;
        })) << a11y().describe(pid);
        save_screenshot(dark ? "last-end-failed-dark.png" : "last-end-failed.png");
        EXPECT_FALSE(fs::exists(data / "webview2" / "unsaved-at-end.ini"));  // told once
        auto next_window = find_window_by_pid(x, pid);
        ASSERT_TRUE(next_window);
        send_close_request(x, *next_window);
        expect_exit_status_zero(*next);
    }
}

// A start while the program on its data directory is still ending waits for it: after a quiet
// moment in a small window that says so, which the user may close to give up, and otherwise
// until that program has ended, when the start opens its own window. The ending program is
// stood in for by this test holding the folder's lock with no one answering later starts.
TEST_F(ClosingE2e, AStartWhileTheEarlierProgramEndsSaysSoAndWaits) {
    constexpr const char* SAYS = "برنامهٔ پیشین هنوز در حال ذخیره است";
    const fs::path data = data_dir();
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        fs::create_directories(data / "webview2");
        platform::InstanceClaim ending = platform::claim_data_dir(
            data.string(), (data / "webview2" / "instance.lock").string(), {}, 5s, 5s);
        ASSERT_TRUE(ending.role == platform::StartRole::first && ending.lock) << ending.error;
        platform::stop_listening(ending.listener.get());

        auto later = start(pages.url("keys.html"), accessible(persian_desktop(dark)), false);
        const pid_t pid = later->pid();
        ASSERT_TRUE(a11y().find(pid, "label", SAYS)) << a11y().describe(pid);
        save_screenshot(dark ? "earlier-program-ending-dark.png" : "earlier-program-ending.png");
        if (!dark) {
            // Given up: the start ends, having opened nothing else and written nothing.
            ASSERT_TRUE(a11y().act(pid, "push button", "لغو")) << a11y().describe(pid);
            expect_exit_status_zero(*later);
            EXPECT_FALSE(has_backup("load"));
            continue;
        }
        ending = {};  // the earlier program has ended
        ASSERT_TRUE(wait_for_backup("load")) << later->read_stderr();
        EXPECT_FALSE(a11y().find(pid, "label", SAYS, 0ms));
        auto window = find_window_by_pid(x, pid);
        ASSERT_TRUE(window);
        send_close_request(x, *window);
        expect_exit_status_zero(*later);
    }
}

// A page saves and closes itself at once; the save fails (the backups folder is a file). The
// view in the page's place says so, with the reason, light and dark; so does standard error.
TEST_F(ClosingE2e, ASaveThatFailsAfterThePageClosedItselfIsSaidInItsPlace) {
    constexpr const char* NOT_SAVED = "نسخهٔ پشتیبان ذخیره نشد";
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        const fs::path data = tmp.path() / (dark ? "dark" : "light");
        fs::create_directories(data);
        std::ofstream(data / "backups") << "a file where the folder would be";
        auto shell =
            start(pages.url("save_then_close.html"),
                  accessible(persian_desktop(dark, {{"TARNO_VESK_DATA_DIR", data.string()}})));
        const pid_t pid = shell->pid();
        ASSERT_TRUE(a11y().find(pid, "push button", "باز کردن دوبارهٔ برنامه"))
            << a11y().describe(pid);
        ASSERT_TRUE(a11y().find(pid, "label", NOT_SAVED)) << a11y().describe(pid);
        save_screenshot(dark ? "closed-page-failure-dark.png" : "closed-page-failure.png");
        // The reason and the folder, under the title.
        EXPECT_TRUE(a11y().find_where(pid, [&](const AccessibleWidget& w) {
            return w.role == "label" &&
                   w.name.find((data / "backups").string()) != std::string::npos;
        })) << a11y().describe(pid);
        auto window = find_window_by_pid(x, pid);
        ASSERT_TRUE(window);
        send_close_request(x, *window);
        expect_exit_status_zero(*shell);
        EXPECT_NE(shell->read_stderr().find("backup not saved in " + (data / "backups").string()),
                  std::string::npos)
            << shell->read_stderr();
    }
}

}  // namespace
}  // namespace tarno_vesk::e2e
