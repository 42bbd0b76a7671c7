// The fixture of the end-to-end tests: the real program under Xvfb with openbox, pages from a
// local server, a data directory and a home of its own, and a stand-in file manager.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "e2e/support/accessibility.hpp"
#include "e2e/support/e2e_support.hpp"

namespace tarno_vesk::e2e {

// The resident memory of a program now and at its peak, in KiB, from /proc.
std::pair<long, long> resident_kib(pid_t pid);

// Kills WebKit's web process, which runs below the program inside its sandbox's helpers.
bool kill_web_process(pid_t program);

// A port on `host` that refuses connections until open() is called; then it answers every
// request with `page`, counting them. Bound but not listening is what makes the refusal.
class LateServer {
  public:
    explicit LateServer(std::string page, std::string host = "127.0.0.1");
    ~LateServer();
    LateServer(const LateServer&) = delete;
    LateServer& operator=(const LateServer&) = delete;
    std::string url() const { return "http://" + host_ + ":" + std::to_string(port_) + "/app"; }
    void open();
    int requests() const { return requests_; }

  private:
    std::string page_;
    std::string host_;
    std::atomic<int> requests_{0};
    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::thread thread_;
};

class ShellE2e : public ::testing::Test {
  protected:
    static inline std::unique_ptr<XvfbServer> xvfb;

    static void SetUpTestSuite();
    static void TearDownTestSuite() { xvfb.reset(); }
    // For a suite of its own on a small screen (a laptop's 1280x720), with a window manager:
    // its SetUpTestSuite calls this instead.
    static void use_small_screen();

    TempDir tmp;
    HttpServer pages{TARNO_VESK_TEST_PAGES};
    X11Display x{xvfb->display()};
    DumpLogsOnFailure logs{{}};
    int runs = 0;
    struct AccessibleBus {
        SessionBus session;
        Accessibility accessibility{session};
    };
    std::vector<std::unique_ptr<AccessibleBus>> accessible_buses;
    // A command start() runs the program through (the words before the program's path, which
    // comes last), such as one that gives it a mount namespace of its own; empty for none.
    std::vector<std::string> launcher;

    std::filesystem::path data_dir() const { return tmp.path() / "data"; }
    // For DBUS_SESSION_BUS_ADDRESS or DBUS_SYSTEM_BUS_ADDRESS: a bus that is not there.
    std::string no_bus() const { return "unix:path=" + (tmp.path() / "no-bus").string(); }

    // A stand-in file manager on PATH that records the folder it was asked to show.
    void SetUp() override;

    // Starts the program on `url` (TARNO_VESK_URL) with the test's own data directory, home
    // and runtime folders; `extra` changes the environment further. `alone`: the program is to
    // be the only one on the screen, so the previous run's window must be gone first.
    std::unique_ptr<Process> start(const std::string& url, EnvChanges extra = {},
                                   bool alone = true);

    // A program started with accessible(...) in its environment has a session bus of its own
    // with an accessibility bus on it, through which a11y() shows the test its widgets: those
    // of the program started last that way.
    const Accessibility& a11y();
    EnvChanges accessible(EnvChanges extra = {});

    // Where the page is in the window, as the accessibility tree tells (the web view is named
    // «صفحهٔ نرم‌افزار»), waiting up to `timeout`.
    std::optional<AccessibleWidget> page_area(pid_t pid,
                                              std::chrono::milliseconds timeout = kDefaultTimeout);

    // What a Persian session on this desktop would set, with the desktop preferring the dark
    // style or the light one (GNOME's color-scheme, read through GSettings), and `extra`.
    EnvChanges persian_desktop(bool dark, EnvChanges extra = {});

    // The desktop's handler for folders and the files tests save (text, spreadsheets), in the
    // program's own XDG folders: a recorder that appends each path it is asked to open to `log`.
    void record_desktop_handlers(const std::filesystem::path& log);
    std::filesystem::path home() const { return tmp.path() / "home"; }

    // Whether the failure page shown says `what`: its words are the web view's accessible name
    // where the engine shows screen readers nothing of the page (WebKitGTK 2.50), and its
    // paragraphs and headings say them where it does (2.54, which counts no part of a page as
    // shown).
    bool failure_page_says(pid_t pid, std::string_view what,
                           std::chrono::milliseconds timeout = kDefaultTimeout);

    // The texts of the listed backups, oldest first.
    std::vector<std::string> backups() const;
    // Whether at least `count` backups hold `text`; waiting for that.
    bool has_backup(const std::string& text, size_t count = 1) const;
    bool wait_for_backup(const std::string& text, size_t count = 1);
    // The main window of `program` once its page has saved "load" and, clicked in the middle,
    // "clicked", the `nth` page of the test to save them: the engine lets a page ask before it
    // is left only once someone has used it.
    std::optional<XWindow> clicked_window(const Process& program, size_t nth = 1);

    // Chooses the file `name` in the file chooser `chooser` of `pid`: with a double click on its
    // name where the chooser's list shows screen readers its rows (GTK 4.18), else by `typed`
    // (its name or path) typed into the chooser's location (GTK 4.8). GTK 4.18 completes a typed
    // name as it goes, and puts keys that come faster than its completion in the wrong place.
    bool choose_file(pid_t pid, XWindow chooser, const std::string& name, const std::string& typed);

    static void expect_exit_status_zero(Process& process);

    // A picture of the whole screen, for a person to look at: into the folder named by
    // TARNO_VESK_E2E_SCREENSHOTS when that is set, else beside the test's other files.
    void save_screenshot(const std::string& name) const;
};

}  // namespace tarno_vesk::e2e
