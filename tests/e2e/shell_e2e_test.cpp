// The real program in a real window under Xvfb, driven through local test pages; what it
// does is read back from its data directory and from how the process ends.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "e2e/support/e2e_support.hpp"
#include "screen.hpp"
#include "settings/config.hpp"
#include "shell_fixture.hpp"

namespace tarno_vesk::e2e {
namespace {

namespace fs = std::filesystem;

constexpr const char* WINDOW_TITLE = "تارنو وسک — حسابداری مغازه و انبارداری";
constexpr int WINDOW_WIDTH = 1340;
constexpr int WINDOW_HEIGHT = 860;
constexpr int WINDOW_MIN_WIDTH = 980;
constexpr int WINDOW_MIN_HEIGHT = 660;

TEST_F(ShellE2e, BridgeFunctionsLandOnDisk) {
    auto shell = start(pages.url("bridge.html"));
    ASSERT_TRUE(wait_for_backup("END"));
    EXPECT_EQ(backups(), (std::vector<std::string>{
                             "abc",
                             R"({"name":"فروشگاه","items":[1,2],"emoji":"😀"})",
                             "null",
                             "lone \uFFFD surrogate",
                             std::string("nul\0inside", 10),
                             "refused 4 frozen true same true",
                             "platform ok",
                             "END",
                         }));
    EXPECT_EQ(load_config(data_dir()).app_url, "https://shop.example/app");
    ASSERT_TRUE(wait_until([&] { return fs::exists(tmp.path() / "file-manager.log"); }));
    EXPECT_EQ(read_text_file(tmp.path() / "file-manager.log"),
              (data_dir() / "backups").string() + "\n");
}

// A page with no font of its own is drawn in the engine's default font and the generic families,
// which the fonts the program's package brings must fill: each at its size, not at no height.
TEST_F(ShellE2e, PagesWithoutFontsOfTheirOwnShowTheirTextAtItsSize) {
    auto shell = start(pages.url("fonts.html"));
    ASSERT_TRUE(wait_until([&] { return backups().size() == 1; }));
    std::istringstream said(backups()[0]);
    int count = 0;
    for (std::string height; std::getline(said, height, ','); ++count) {
        // Text of 16 px is about 19 px high, whichever font fills the family.
        EXPECT_GE(std::stoi(height), 14) << "at " << count << ": " << backups()[0];
    }
    EXPECT_EQ(count, 5) << backups()[0];
}

TEST_F(ShellE2e, TamperingPageNeitherBreaksNorRewritesTheChannel) {
    auto shell = start(pages.url("tamper.html"));
    ASSERT_TRUE(wait_for_backup("END"));
    EXPECT_EQ(backups(), (std::vector<std::string>{"survived tampering", "named", "END"}));
    // The page chose neither a name nor a folder.
    for (const auto& path : load_config(data_dir()).backups) {
        EXPECT_EQ(fs::path(path).parent_path(), data_dir() / "backups");
        EXPECT_TRUE(fs::path(path).filename().string().starts_with("tarno-vesk-backup-"));
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(data_dir()), fs::directory_iterator()), 3);
}

TEST_F(ShellE2e, MediaWithSoundPlaysWithoutAClick) {
    auto shell = start(pages.url("autoplay.html"));
    ASSERT_TRUE(wait_until([&] { return !backups().empty(); }));
    EXPECT_EQ(backups(), std::vector<std::string>{"played"});
}

TEST_F(ShellE2e, ChildFramesCannotReachTheProgram) {
    HttpServer other_origin{TARNO_VESK_TEST_PAGES};
    auto shell = start(pages.url("frames.html") + "?" + other_origin.url("child.html"));
    ASSERT_TRUE(wait_for_backup("END"));
    EXPECT_EQ(backups(), std::vector<std::string>{"END"});
    EXPECT_EQ(other_origin.request_count("/child.html"), 1u);
}

TEST_F(ShellE2e, FilePagesGetTheBridgeToo) {
    auto shell = start("file://" + std::string(TARNO_VESK_TEST_PAGES) + "/storage.html");
    EXPECT_TRUE(wait_for_backup("no-cookie no-storage"));
}

TEST_F(ShellE2e, WindowTitleSizeMinimumAndCloseRequest) {
    auto shell = start(pages.url("keys.html"));
    auto window = find_window_by_pid(x, shell->pid());
    ASSERT_TRUE(window);
    EXPECT_EQ(window_title(x, *window), WINDOW_TITLE);
    ASSERT_TRUE(wait_until([&] {
        return window_size(x, *window) == WindowSize{WINDOW_WIDTH, WINDOW_HEIGHT};
    })) << window_size(x, *window).value_or(WindowSize{}).width;

    // GTK sets the minimum size hint just after the window appears.
    ASSERT_TRUE(wait_until([&] { return window_min_size(x, *window).has_value(); }));
    resize_window(x, *window, 500, 400);
    ASSERT_TRUE(wait_until([&] { return window_size(x, *window) != WindowSize{1340, 860}; }));
    auto small = window_size(x, *window);
    ASSERT_TRUE(small);
    EXPECT_EQ(*small, (WindowSize{WINDOW_MIN_WIDTH, WINDOW_MIN_HEIGHT}));

    send_close_request(x, *window);
    expect_exit_status_zero(*shell);
}

// A line of the desktop entry, without its "key=".
std::string desktop_entry_value(const std::string& key) {
    std::istringstream entry(
        read_text_file(fs::path(TARNO_VESK_DATA_FILES) / "com.quillmere.TarnoVesk.desktop")
            .value_or(""));
    for (std::string line; std::getline(entry, line);) {
        if (line.starts_with(key + "=")) return line.substr(key.size() + 1);
    }
    return "<no " + key + ">";
}

TEST_F(ShellE2e, WindowClassIsTheApplicationIdTheDesktopEntryNamesWithAndWithoutABus) {
    const WindowClass application_id{"com.quillmere.TarnoVesk", "com.quillmere.TarnoVesk"};
    EXPECT_EQ(desktop_entry_value("StartupWMClass"), application_id.name);
    SessionBus bus;
    for (const std::string& bus_address : {bus.address(), no_bus()}) {
        auto shell = start(pages.url("keys.html"), {{"DBUS_SESSION_BUS_ADDRESS", bus_address}});
        auto window = find_window_by_pid(x, shell->pid());
        ASSERT_TRUE(window) << bus_address;
        EXPECT_EQ(window_class(x, *window), application_id) << bus_address;
        send_close_request(x, *window);
        expect_exit_status_zero(*shell);
    }
}

// Every file and folder below `root` with its size and modification time.
std::map<std::string, std::string> listing(const fs::path& root) {
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        struct stat st {};
        if (::lstat(entry.path().c_str(), &st) != 0) continue;
        entries[fs::relative(entry.path(), root).string()] =
            std::to_string(st.st_mode) + " " + std::to_string(st.st_size) + " " +
            std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
    }
    return entries;
}

TEST_F(ShellE2e, LaterStartOnTheSameDataDirectoryRaisesTheWindowWithAndWithoutABus) {
    SessionBus bus;
    struct Case {
        std::string bus_address;
        std::optional<std::string> startup_id;  // what a launcher gives the later start
    } cases[] = {
        {bus.address(), "tarno-e2e-launcher-1_TIME0"},
        {no_bus(), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bus_address);
        // A data directory of each case's own: the engine's helpers of the previous one may
        // still be writing to theirs.
        const fs::path data = tmp.path() / ("data-" + std::to_string(&c - cases));
        const EnvChanges env = {{"DBUS_SESSION_BUS_ADDRESS", c.bus_address},
                                {"TARNO_VESK_DATA_DIR", data.string()}};
        auto saved = [&] { return load_config(data).backups.size(); };
        auto first = start(pages.url("keys.html"), env);
        ASSERT_TRUE(wait_until([&] { return saved() == 1; }));
        auto window = find_window_by_pid(x, first->pid());
        ASSERT_TRUE(window);
        // The user works in another window.
        PlainWindow other(x, "another program");
        ASSERT_TRUE(focus_window(x, other.id()));
        ASSERT_TRUE(wait_until([&] { return active_window(x) == other.id(); }));
        // WebKit writes its profile at its own pace; the last of it lands within a second.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const auto before = listing(data);

        EnvChanges later_env = env;
        later_env["DESKTOP_STARTUP_ID"] = c.startup_id;
        auto later = start(pages.url("keys.html"), later_env, false);
        expect_exit_status_zero(*later);
        EXPECT_TRUE(wait_until([&] { return active_window(x) == *window; }))
            << "active: " << active_window(x).value_or(0) << ", ours: " << *window;
        EXPECT_EQ(managed_windows(x).size(), 2u);
        EXPECT_EQ(listing(data), before);
        EXPECT_EQ(saved(), 1u);

        send_close_request(x, *window);
        expect_exit_status_zero(*first);
    }
}

TEST_F(ShellE2e, StartAfterTheProgramWasKilledOpensItsWindow) {
    auto killed = start(pages.url("keys.html"));
    ASSERT_TRUE(wait_for_backup("load"));
    ASSERT_TRUE(find_window_by_pid(x, killed->pid()));
    killed->kill(SIGKILL);
    ASSERT_TRUE(killed->wait_for_exit());

    auto next = start(pages.url("keys.html"));
    EXPECT_TRUE(find_window_by_pid(x, next->pid()));
    EXPECT_TRUE(wait_for_backup("load", 2));
    EXPECT_TRUE(next->running());
}

TEST_F(ShellE2e, StartOnAnotherDataDirectoryOpensItsOwnWindow) {
    auto first = start(pages.url("keys.html"));
    ASSERT_TRUE(wait_for_backup("load"));
    ASSERT_TRUE(find_window_by_pid(x, first->pid()));
    const fs::path other = tmp.path() / "other";
    auto second = start(pages.url("keys.html"), {{"TARNO_VESK_DATA_DIR", other.string()}}, false);
    EXPECT_TRUE(find_window_by_pid(x, second->pid()));
    EXPECT_TRUE(wait_until([&] { return !load_config(other).backups.empty(); }));
    EXPECT_TRUE(first->running());
    EXPECT_TRUE(second->running());
    EXPECT_EQ(backups(), std::vector<std::string>{"load"});
}

TEST_F(ShellE2e, AltF4EndsTheProgramNormally) {
    auto shell = start(pages.url("keys.html"));
    ASSERT_TRUE(wait_for_backup("load"));
    auto window = find_window_by_pid(x, shell->pid());
    ASSERT_TRUE(window);
    ASSERT_TRUE(send_key(x, *window, XK_F4, {XK_Alt_L}));
    expect_exit_status_zero(*shell);
}

TEST_F(ShellE2e, F5AndCtrlF5Reload) {
    auto shell = start(pages.url("keys.html"));
    ASSERT_TRUE(wait_for_backup("load"));
    auto window = find_window_by_pid(x, shell->pid());
    ASSERT_TRUE(window);
    ASSERT_TRUE(send_key(x, *window, XK_F5));
    ASSERT_TRUE(wait_for_backup("load", 2));
    ASSERT_TRUE(send_key(x, *window, XK_F5, {XK_Control_L}));
    ASSERT_TRUE(wait_for_backup("load", 3));
    EXPECT_EQ(pages.request_count("/keys.html"), 3u);
}

TEST_F(ShellE2e, NewWindowsOpenNothing) {
    auto shell = start(pages.url("keys.html#open"));
    ASSERT_TRUE(wait_for_backup("load"));
    auto window = find_window_by_pid(x, shell->pid());
    ASSERT_TRUE(window);
    ASSERT_TRUE(send_key(x, *window, XK_Return));  // activates the target=_blank link
    // The page stays where it is: a reload still loads it, and no popup was ever fetched.
    ASSERT_TRUE(send_key(x, *window, XK_F5));
    ASSERT_TRUE(wait_for_backup("load", 2));
    EXPECT_EQ(pages.request_count("/popup.html"), 0u);
    EXPECT_EQ(backups(), (std::vector<std::string>{"load", "load"}));
}

TEST_F(ShellE2e, WindowCloseFromThePageLeavesTheMainWindowOpen) {
    auto shell = start(pages.url("close.html"));
    ASSERT_TRUE(wait_for_backup("closing"));
    auto window = find_window_by_pid(x, shell->pid());
    ASSERT_TRUE(window);
    EXPECT_FALSE(shell->wait_for_exit(std::chrono::milliseconds(1500)));
    EXPECT_TRUE(window_viewable(x, *window));
    send_close_request(x, *window);
    expect_exit_status_zero(*shell);
}

TEST_F(ShellE2e, ProfileSurvivesARestartWithTheSameDataDirectoryOnly) {
    auto run = [&](const fs::path& data) {
        auto shell = start(pages.url("storage.html"), {{"TARNO_VESK_DATA_DIR", data.string()}});
        auto window = find_window_by_pid(x, shell->pid());
        EXPECT_TRUE(window);
        bool saved = wait_until([&] { return !load_config(data).backups.empty(); });
        EXPECT_TRUE(saved);
        std::string text = saved ? read_text_file(load_config(data).backups.back()).value() : "";
        // WebKit writes local storage to disk in batches, and its storage process ends with
        // the program: a page's write needs a moment to land before the window closes.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        if (window) send_close_request(x, *window);
        expect_exit_status_zero(*shell);
        return text;
    };
    EXPECT_EQ(run(data_dir()), "no-cookie no-storage");
    fs::remove_all(data_dir() / "backups");
    fs::remove(data_dir() / "config.json");
    EXPECT_EQ(run(data_dir()), "cookie storage");
    EXPECT_EQ(run(tmp.path() / "other"), "no-cookie no-storage");
}

TEST_F(ShellE2e, KilledWebProcessIsReplacedAndTheBridgeWorksAgain) {
    auto shell = start(pages.url("keys.html"));
    ASSERT_TRUE(wait_for_backup("load"));
    ASSERT_TRUE(kill_web_process(shell->pid()));
    EXPECT_TRUE(wait_for_backup("load", 2));
    EXPECT_TRUE(shell->running());
}

TEST_F(ShellE2e, UnreachableServerShowsOurPageAndItsButtonTriesAgain) {
    LateServer server(
        "<!doctype html><meta charset=utf-8><script>"
        "window.tarnoVeskDesktop.saveBackup('server reached')</script>");
    auto shell = start(server.url());
    auto window = find_window_by_pid(x, shell->pid());
    ASSERT_TRUE(window);
    // The page's retry button is the only thing in these teals (plain and focused).
    ASSERT_TRUE(wait_until([&] {
        return count_pixels(x, *window, 0x0f766e) + count_pixels(x, *window, 0x115e59) > 1000;
    }));
    save_screenshot("failure-page.png");
    EXPECT_FALSE(fs::exists(data_dir() / "config.json"));
    EXPECT_FALSE(fs::exists(data_dir() / "backups"));

    server.open();
    ASSERT_TRUE(send_key(x, *window, XK_Return));  // the button has the focus
    EXPECT_TRUE(wait_for_backup("server reached"));
}

// GCC says that AddressSanitizer is on with __SANITIZE_ADDRESS__, Clang with __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define UNDER_ADDRESS_SANITIZER
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define UNDER_ADDRESS_SANITIZER
#endif
#endif

// Resident memory of a process, in kB.
long resident_kb(pid_t pid) {
    std::istringstream status(read_text_file("/proc/" + std::to_string(pid) + "/status").value());
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
    }
    return -1;
}

// The backups burst.html saves, in order.
std::vector<std::string> burst_saves() {
    std::vector<std::string> saved = {"ready"};
    for (int i = 0; i < 5000; ++i) {
        if (i % 50 == 0) {
            saved.push_back(std::string(1024 * 1024 - 40, 'x') + " " + std::to_string(i));
        } else if (i % 10 <= 2) {
            saved.push_back("small " + std::to_string(i));
        }
    }
    saved.push_back("END 1500");
    return saved;
}

TEST_F(ShellE2e, BurstOfFiveThousandMixedCommands) {
    auto shell = start(pages.url("burst.html"));
    ASSERT_TRUE(wait_for_backup("ready"));
    auto window = find_window_by_pid(x, shell->pid());
    ASSERT_TRUE(window);
    long before = resident_kb(shell->pid());

    ASSERT_TRUE(send_key(x, *window, XK_b));
    ASSERT_TRUE(wait_until([&] { return !backups().empty() && backups().back() == "END 1500"; },
                           std::chrono::minutes(5)));
    // What the page saved, in order; the settings list the 30 newest.
    const std::vector<std::string> saved = burst_saves();
    EXPECT_EQ(backups(), std::vector<std::string>(saved.end() - 30, saved.end()));
    std::multiset<std::string> on_disk;
    for (const auto& entry : fs::directory_iterator(data_dir() / "backups")) {
        on_disk.insert(read_text_file(entry.path()).value());
    }
    EXPECT_EQ(on_disk, std::multiset<std::string>(saved.begin(), saved.end()));
    EXPECT_EQ(load_config(data_dir()).app_url, "https://shop.example/4995");

    // What the work on files held goes back once it has run out, a moment after the last file.
    long after = 0;
    wait_until(
        [&] {
            after = resident_kb(shell->pid());
            return after <= before + before / 10;
        },
        std::chrono::seconds(10), std::chrono::milliseconds(200));
    RecordProperty("rss_before_kb", std::to_string(before));
    RecordProperty("rss_after_kb", std::to_string(after));
#ifndef UNDER_ADDRESS_SANITIZER
    EXPECT_LE(after, before + before / 10) << "before " << before << " kB, after " << after;
#endif  // AddressSanitizer holds freed memory in quarantine by design: no figure to check
    ASSERT_TRUE(send_key(x, *window, XK_c));  // the window still answers
    EXPECT_TRUE(wait_for_backup("after"));
}

// The window closes while the burst's saves and their answers are still under way: the program
// ends cleanly once every save the page had asked for is done, each file whole.
TEST_F(ShellE2e, ClosingInTheMidstOfABurstEndsCleanlyWithEverySaveWhole) {
    auto shell = start(pages.url("burst.html"));
    ASSERT_TRUE(wait_for_backup("ready"));
    auto window = find_window_by_pid(x, shell->pid());
    ASSERT_TRUE(window);
    ASSERT_TRUE(send_key(x, *window, XK_b));
    const fs::path folder = data_dir() / "backups";
    ASSERT_TRUE(wait_until([&] {
        return std::distance(fs::directory_iterator(folder), fs::directory_iterator()) > 3;
    }));
    send_close_request(x, *window);
    // The window goes at once; the program ends after the burst's 1,500 saves.
    EXPECT_TRUE(wait_until([&] { return !window_viewable(x, *window); }));
    auto status = shell->wait_for_exit(std::chrono::minutes(5));
    ASSERT_TRUE(status) << "still running";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "status " << *status;

    const std::vector<std::string> all = burst_saves();
    const std::set<std::string> expected(all.begin(), all.end());
    size_t files = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        ++files;
        EXPECT_TRUE(expected.contains(read_text_file(entry.path()).value_or("")))
            << entry.path().filename();
    }
    EXPECT_EQ(files, all.size());
}

TEST_F(ShellE2e, PageThatKeepsCrashingIsReloadedOnlyAFewTimes) {
    auto shell = start(pages.url("crash.html"));
    for (size_t loads = 1; loads <= 4; ++loads) {
        ASSERT_TRUE(wait_for_backup("load", loads)) << loads;
        ASSERT_TRUE(wait_until([&] { return kill_web_process(shell->pid()); }));
    }
    // The budget is spent: no fifth load, and the window stays open.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    EXPECT_EQ(pages.request_count("/crash.html"), 4u);
    EXPECT_TRUE(shell->running());
    auto window = find_window_by_pid(x, shell->pid());
    ASSERT_TRUE(window);
    send_close_request(x, *window);
    expect_exit_status_zero(*shell);
}

// Visible top-level windows of a process, as xdotool finds them.
int visible_windows(const std::string& display, pid_t pid) {
    std::string command = "DISPLAY=" + display + " xdotool search --onlyvisible --pid " +
                          std::to_string(pid) + " 2>/dev/null | wc -l";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    int count = -1;
    if (pipe && std::fscanf(pipe.get(), "%d", &count) != 1) count = -1;
    return count;
}

TEST_F(ShellE2e, NoDeveloperToolsByAnyPath) {
    // Both would open an inspector if the program let them through.
    auto shell = start(pages.url("keys.html"), {{"GTK_DEBUG", "interactive"},
                                                {"WEBKIT_INSPECTOR_HTTP_SERVER", "127.0.0.1:1"}});
    ASSERT_TRUE(wait_for_backup("load"));
    auto window = find_window_by_pid(x, shell->pid());
    ASSERT_TRUE(window);
    ASSERT_TRUE(send_key(x, *window, XK_I, {XK_Control_L, XK_Shift_L}));
    ASSERT_TRUE(send_key(x, *window, XK_D, {XK_Control_L, XK_Shift_L}));
    // The page keeps the keyboard: F5 still reaches it, and nothing else has opened.
    ASSERT_TRUE(send_key(x, *window, XK_F5));
    ASSERT_TRUE(wait_for_backup("load", 2));
    EXPECT_EQ(visible_windows(xvfb->display(), shell->pid()), 1);
}

TEST_F(ShellE2e, FatalStartUpFailuresAreReported) {
    struct Case {
        EnvChanges env;
        std::string message;
    } cases[] = {
        {{{"DISPLAY", std::nullopt}, {"TARNO_VESK_DATA_DIR", (tmp.path() / "new/data").string()}},
         "failed to build window: "},
        {{{"TARNO_VESK_URL", "not an address"}}, "failed to initialize WebView2: "},
    };
    for (auto& c : cases) {
        auto shell = start(pages.url("keys.html"), c.env);
        auto status = shell->wait_for_exit();
        ASSERT_TRUE(status);
        EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGABRT) << *status;
        EXPECT_NE(shell->read_stderr().find(c.message), std::string::npos) << shell->read_stderr();
    }
    EXPECT_FALSE(fs::exists(data_dir() / "config.json"));
    // The data directory and the profile folder are made before the window is tried.
    EXPECT_TRUE(fs::is_directory(tmp.path() / "new/data/webview2"));
}

}  // namespace
}  // namespace tarno_vesk::e2e
