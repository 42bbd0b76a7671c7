// Checks the e2e plumbing itself against a plain Xlib window and a raw socket client,
// so a failing e2e test points at the program and not at its harness.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <optional>

#include "e2e/support/e2e_support.hpp"

// Xlib last: its macros (Bool, None, Status) would break GoogleTest code after them.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace e2e = tarno_vesk::e2e;
using namespace std::chrono_literals;

namespace {

std::string http_get(std::uint16_t port, const std::string& target) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return {};
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    std::string response;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        std::string request =
            "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
        if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
            static_cast<ssize_t>(request.size())) {
            char buffer[4096];
            for (;;) {
                pollfd pfd{fd, POLLIN, 0};
                if (::poll(&pfd, 1, 20000) <= 0) break;
                ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                if (n <= 0) break;
                response.append(buffer, static_cast<std::size_t>(n));
            }
        }
    }
    ::close(fd);
    return response;
}

// Body as everything after the first blank line, or empty when the response has no complete head.
std::string body_of(const std::string& response) {
    auto end = response.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : response.substr(end + 4);
}

// The state letter in /proc/<pid>/stat follows the command name in parentheses; rfind is used
// because the name itself may contain ')'. For "123 (sleep) Z 1 ...", close_paren+2 points at 'Z'.
// A missing file means the pid no longer exists.
bool process_gone(pid_t pid) {
    auto stat = e2e::read_text_file("/proc/" + std::to_string(pid) + "/stat");
    if (!stat) return true;
    // An orphan may linger as a zombie if nobody reaps it; it is dead all the same.
    auto close_paren = stat->rfind(')');
    return close_paren != std::string::npos && close_paren + 2 < stat->size() &&
           (*stat)[close_paren + 2] == 'Z';
}

// A bare toplevel like the ones GTK creates: PID, UTF-8 title, WM_DELETE_WINDOW and a
// minimum size for the window manager to enforce.
Window create_test_window(Display* display, const std::string& title) {
    // 400x300 on the default screen: the size tests expect to read back before any resize.
    Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 400, 300, 0, 0,
                                        WhitePixel(display, DefaultScreen(display)));
    // Format 32 properties are passed to Xlib as longs, so the pid is widened before its address
    // is taken.
    long pid = static_cast<long>(::getpid());
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<unsigned char*>(&pid), 1);
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False),
                    XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title.data()),
                    static_cast<int>(title.size()));
    Atom delete_window = XInternAtom(display, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(display, window, &delete_window, 1);
    // Named strings because XClassHint holds non-const char pointers; they stay alive until
    // XSetClassHint returns.
    std::string res_name = "tarno-e2e";
    std::string res_class = "TarnoE2e";
    XClassHint class_hint{res_name.data(), res_class.data()};
    XSetClassHint(display, window, &class_hint);
    // The 300x200 minimum is what the window manager test reads back and later holds the window at
    // when asked for 100x100.
    XSizeHints* hints = XAllocSizeHints();
    hints->flags = PMinSize;
    hints->min_width = 300;
    hints->min_height = 200;
    XSetWMNormalHints(display, window, hints);
    XFree(hints);
    // StructureNotify, KeyPress and FocusChange let tests see resizes, keys and focus;
    // ClientMessage events such as WM_DELETE_WINDOW arrive without any mask.
    XSelectInput(display, window, KeyPressMask | StructureNotifyMask | FocusChangeMask);
    XMapWindow(display, window);
    // Flushing sends the map and property requests before another connection goes looking for the
    // window.
    XFlush(display);
    return window;
}

// Polls the app connection's queue until a ClientMessage whose first long is the WM_DELETE_WINDOW
// atom arrives; other client messages for the window are consumed and ignored.
bool received_close_request(Display* display, Window window) {
    const Atom delete_window = XInternAtom(display, "WM_DELETE_WINDOW", False);
    return e2e::wait_until([&] {
        XEvent event;
        while (XCheckTypedWindowEvent(display, window, ClientMessage, &event)) {
            if (static_cast<Atom>(event.xclient.data.l[0]) == delete_window) return true;
        }
        return false;
    });
}

}  // namespace

TEST(TempDirTest, CreatesAPrivateDirectoryAndRemovesItWithItsContents) {
    std::filesystem::path path;
    {
        e2e::TempDir dir;
        path = dir.path();
        ASSERT_TRUE(std::filesystem::is_directory(path));
        std::filesystem::create_directories(path / "a" / "b");
        std::ofstream(path / "a" / "b" / "file.txt") << "x";
    }
    EXPECT_FALSE(std::filesystem::exists(path));
}

// The variable is set in the test's own environment before the child starts, so "removed=none"
// proves the nullopt entry removed it. stdout and stderr are captured separately, and exit 3 comes
// back as a wait status.
TEST(ProcessTest, CapturesOutputAppliesEnvironmentAndReportsExitStatus) {
    e2e::TempDir dir;
    ::setenv("TARNO_E2E_REMOVE_ME", "present", 1);
    e2e::Process process(
        {"sh", "-c",
         "echo out; echo err >&2; echo \"set=$TARNO_E2E_SET removed=${TARNO_E2E_REMOVE_ME-none}\";"
         " exit 3"},
        {{"TARNO_E2E_SET", "hello"}, {"TARNO_E2E_REMOVE_ME", std::nullopt}}, dir.path());
    ::unsetenv("TARNO_E2E_REMOVE_ME");
    auto status = process.wait_for_exit();
    ASSERT_TRUE(status.has_value());
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 3);
    EXPECT_EQ(process.read_stdout(), "out\nset=hello removed=none\n");
    EXPECT_EQ(process.read_stderr(), "err\n");
}

// A 100 ms wait on a running sleep must return nullopt without reaping it; the later SIGTERM must
// show up in the status.
TEST(ProcessTest, WaitTimesOutOnARunningChildAndSeesTheSignalThatEndsIt) {
    e2e::TempDir dir;
    e2e::Process process({"sleep", "300"}, {}, dir.path());
    EXPECT_FALSE(process.wait_for_exit(100ms).has_value());
    EXPECT_TRUE(process.running());
    process.kill(SIGTERM);
    auto status = process.wait_for_exit();
    ASSERT_TRUE(status.has_value());
    ASSERT_TRUE(WIFSIGNALED(*status));
    EXPECT_EQ(WTERMSIG(*status), SIGTERM);
}

TEST(ProcessTest, DestructorKillsTheChildsHelpersToo) {
    e2e::TempDir dir;
    pid_t helper = 0;
    {
        // The shell prints the pid of its background sleep; the helper must be in a process group
        // led by the child, and must be gone once the Process is destroyed, which checks that
        // destruction reaches the whole group.
        e2e::Process process({"sh", "-c", "sleep 300 & echo $!; wait"}, {}, dir.path(), "group");
        ASSERT_TRUE(e2e::wait_until([&] { return !process.read_stdout().empty(); }));
        helper = static_cast<pid_t>(std::stol(process.read_stdout()));
        ASSERT_GT(helper, 0);
        EXPECT_EQ(::getpgid(helper), process.pid());
    }
    // process_gone also accepts a zombie, since the orphaned helper may not have been reaped yet.
    EXPECT_TRUE(e2e::wait_until([&] { return process_gone(helper); }));
}

TEST(HttpServerTest, ServesFilesAndHandlersAndRecordsEveryPath) {
    e2e::TempDir root;
    std::ofstream(root.path() / "index.html") << "<p>صفحه</p>";
    std::filesystem::create_directories(root.path() / "js");
    std::ofstream(root.path() / "js" / "app.js") << "let x = 1;";
    e2e::HttpServer server(root.path());
    server.set_content("/api/ping", "application/json", "{\"ok\":true}");

    EXPECT_EQ(server.url("page.html"),
              "http://127.0.0.1:" + std::to_string(server.port()) + "/page.html");

    auto index = http_get(server.port(), "/");
    EXPECT_EQ(index.rfind("HTTP/1.1 200", 0), 0u) << index;
    EXPECT_NE(index.find("Content-Type: text/html; charset=utf-8\r\n"), std::string::npos);
    EXPECT_EQ(body_of(index), "<p>صفحه</p>");

    // The query string is removed before lookup and recording, so the recorded path below is
    // "/js/app.js".
    auto script = http_get(server.port(), "/js/app.js?v=2");
    EXPECT_NE(script.find("Content-Type: text/javascript"), std::string::npos);
    EXPECT_EQ(body_of(script), "let x = 1;");

    auto api = http_get(server.port(), "/api/ping");
    EXPECT_NE(api.find("Content-Type: application/json\r\n"), std::string::npos);
    EXPECT_EQ(body_of(api), "{\"ok\":true}");

    EXPECT_EQ(http_get(server.port(), "/missing.css").rfind("HTTP/1.1 404", 0), 0u);
    // http_get sends the target unchanged, so the ".." path reaches the server, is answered 404
    // and is still recorded.
    EXPECT_EQ(http_get(server.port(), "/../etc/passwd").rfind("HTTP/1.1 404", 0), 0u);

    // Every request is recorded, the 404s included; the http_get calls run one after another, so
    // the order is fixed.
    EXPECT_EQ(server.requests(), (std::vector<std::string>{"/", "/js/app.js", "/api/ping",
                                                           "/missing.css", "/../etc/passwd"}));
    EXPECT_EQ(server.request_count("/js/app.js"), 1u);
}

TEST(XvfbTest, WindowManagerEnforcesHintsAndDeliversCloseRequestsAndKeys) {
    e2e::XvfbServer xvfb(e2e::XvfbServer::Options{.window_manager = true});
    e2e::DumpLogsOnFailure logs({xvfb.log_dir() / "openbox.stderr.log"});
    ASSERT_EQ(xvfb.display().rfind(":", 0), 0u);
    // Two connections: app owns the window and receives its events, probe inspects and drives it
    // from outside, so probe calls do not consume app's events.
    e2e::X11Display app(xvfb.display());
    e2e::X11Display probe(xvfb.display());
    EXPECT_TRUE(e2e::window_manager_running(probe));

    // A non-ASCII title checks that the UTF-8 _NET_WM_NAME comes back byte for byte.
    const std::string title = "تارنو وسک — آزمون";
    Window window = create_test_window(app, title);

    auto found = e2e::find_window_by_pid(probe, ::getpid());
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(*found, window);
    EXPECT_EQ(e2e::window_title(probe, window), title);
    EXPECT_EQ(e2e::find_window_by_title(probe, title), std::optional<e2e::XWindow>(window));
    EXPECT_TRUE(e2e::window_viewable(probe, window));
    // The manager may still be placing the window when it is first found.
    EXPECT_TRUE(e2e::wait_until([&] {
        return e2e::window_size(probe, window) == e2e::WindowSize{400, 300};
    }));
    EXPECT_TRUE(e2e::wait_until(
        [&] { return e2e::managed_windows(probe) == std::vector<e2e::XWindow>{window}; }));
    EXPECT_EQ(e2e::window_min_size(probe, window), (e2e::WindowSize{300, 200}));

    // The manager holds the window at its minimum size.
    e2e::resize_window(probe, window, 100, 100);
    EXPECT_TRUE(e2e::wait_until([&] {
        return e2e::window_size(probe, window) == e2e::WindowSize{300, 200};
    }));
    e2e::resize_window(probe, window, 640, 480);
    EXPECT_TRUE(e2e::wait_until([&] {
        return e2e::window_size(probe, window) == e2e::WindowSize{640, 480};
    }));

    e2e::send_close_request(probe, window);
    EXPECT_TRUE(received_close_request(app, window));

    // The key is sent through probe and must reach the app's window with the keycode app's own
    // connection maps F5 to.
    ASSERT_TRUE(e2e::send_key(probe, window, XK_F5));
    const KeyCode f5 = XKeysymToKeycode(app, XK_F5);
    EXPECT_TRUE(e2e::wait_until([&] {
        XEvent event;
        while (XCheckTypedWindowEvent(app, window, KeyPress, &event)) {
            if (event.xkey.keycode == f5) return true;
        }
        return false;
    }));

    // Alt+F4 is the manager's binding: it answers with the same close request.
    ASSERT_TRUE(e2e::send_key(probe, window, XK_F4, {XK_Alt_L}));
    EXPECT_TRUE(received_close_request(app, window));

    e2e::TempDir shots;
    const auto png = shots.path() / "screen.png";
    // The screenshot is only required when import is on PATH; otherwise its result is ignored.
    bool shot = e2e::screenshot(xvfb.display(), png);
    if (e2e::find_in_path("import")) {
        EXPECT_TRUE(shot);
        EXPECT_TRUE(std::filesystem::exists(png));
    }

    XDestroyWindow(app, window);
    XSync(app, False);
    // After the window is destroyed the manager must drop it from the managed list.
    EXPECT_TRUE(e2e::wait_until([&] { return e2e::managed_windows(probe).empty(); }));
}

// Without a window manager nothing enforces the minimum size, so 100x100 is applied as asked;
// class lookup with a short timeout returns nullopt for an unknown class.
TEST(XvfbTest, WithoutWindowManagerResizeIsAppliedAsAsked) {
    e2e::XvfbServer xvfb;
    e2e::X11Display app(xvfb.display());
    e2e::X11Display probe(xvfb.display());
    EXPECT_FALSE(e2e::window_manager_running(probe));
    Window window = create_test_window(app, "plain");
    auto found = e2e::find_window_by_pid(probe, ::getpid());
    ASSERT_EQ(found, std::optional<e2e::XWindow>(window));
    EXPECT_EQ(e2e::find_window_by_class(probe, "TarnoE2e"), std::optional<e2e::XWindow>(window));
    EXPECT_EQ(e2e::find_window_by_class(probe, "no-such-class", 100ms), std::nullopt);
    EXPECT_EQ(e2e::window_class(probe, window), (e2e::WindowClass{"tarno-e2e", "TarnoE2e"}));
    e2e::resize_window(probe, window, 100, 100);
    EXPECT_TRUE(e2e::wait_until([&] {
        return e2e::window_size(probe, window) == e2e::WindowSize{100, 100};
    }));
}

TEST(XvfbTest, ActiveWindowFollowsTheFocusBetweenWindows) {
    e2e::XvfbServer xvfb(e2e::XvfbServer::Options{.window_manager = true});
    e2e::X11Display app(xvfb.display());
    e2e::X11Display probe(xvfb.display());
    e2e::PlainWindow first(app, "first");
    e2e::PlainWindow second(app, "second");
    // Focus moves first, second, then first again, and the reported active window must follow each
    // step.
    for (const e2e::PlainWindow* window : {&first, &second, &first}) {
        ASSERT_TRUE(e2e::focus_window(probe, window->id()));
        EXPECT_TRUE(e2e::wait_until(
            [&] { return e2e::active_window(probe) == std::optional(window->id()); }));
    }
}

TEST(XvfbTest, CompositingManagerStubAnnouncesItselfUntilDestroyed) {
    e2e::XvfbServer xvfb;
    e2e::X11Display probe(xvfb.display());
    {
        // While the stub owns _NET_WM_CM_S0, window_manager_running reports true; after
        // destruction the selection has no owner.
        e2e::CompositingManagerStub stub(xvfb.display());
        EXPECT_TRUE(e2e::window_manager_running(probe));
        EXPECT_NE(XGetSelectionOwner(probe, XInternAtom(probe, "_NET_WM_CM_S0", False)), None);
    }
    EXPECT_FALSE(e2e::window_manager_running(probe));
    EXPECT_EQ(XGetSelectionOwner(probe, XInternAtom(probe, "_NET_WM_CM_S0", False)), None);
}

TEST(XvfbTest, TwoServersGetDifferentDisplays) {
    e2e::XvfbServer first;
    e2e::XvfbServer second;
    EXPECT_NE(first.display(), second.display());
}

TEST(SessionBusTest, AnswersAtItsAddressUntilDestroyedAndStartsNoService) {
    e2e::TempDir logs;
    // The bus's answer to `method`, or nullopt when the call failed.
    auto ask_bus = [&](const std::string& address, const std::string& method) {
        e2e::Process ask(
            {"dbus-send", "--bus=" + address, "--print-reply", "--dest=org.freedesktop.DBus",
             "/org/freedesktop/DBus", "org.freedesktop.DBus." + method},
            {}, logs.path(), "dbus-send");
        auto status = ask.wait_for_exit();
        return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0
                   ? std::optional<std::string>(ask.read_stdout())
                   : std::nullopt;
    };
    auto ask_bus_id = [&](const std::string& address) {
        return ask_bus(address, "GetId").has_value();
    };
    std::string address;
    {
        e2e::SessionBus bus;
        address = bus.address();
        EXPECT_EQ(address.rfind("unix:", 0), 0u) << address;
        EXPECT_TRUE(ask_bus_id(address));
        // Only the bus itself: the machine's portals and accessibility bus are never started.
        auto activatable = ask_bus(address, "ListActivatableNames");
        ASSERT_TRUE(activatable);
        // A reply listing a single name holds exactly two double quotes, so any further
        // activatable service raises the count.
        EXPECT_EQ(std::count(activatable->begin(), activatable->end(), '"'), 2) << *activatable;
        e2e::SessionBus other;
        // A second bus in the same scope must get its own address.
        EXPECT_NE(other.address(), address);
    }
    // After destruction the old address must no longer answer.
    EXPECT_FALSE(ask_bus_id(address));
}

TEST(WestonTest, ServesTheDesktopShellOnItsSocketUntilDestroyed) {
    e2e::TempDir logs;
    std::filesystem::path runtime;
    {
        e2e::WestonServer weston;
        runtime = weston.runtime_dir();
        // The runtime directory must be owner-only, mode 0700, and it is removed with the server.
        EXPECT_EQ(std::filesystem::status(runtime).permissions(),
                  std::filesystem::perms::owner_all);
        e2e::Process info(
            {"wayland-info"},
            {{"WAYLAND_DISPLAY", weston.socket()}, {"XDG_RUNTIME_DIR", runtime.string()}},
            logs.path(), "wayland-info");
        auto status = info.wait_for_exit();
        ASSERT_TRUE(status);
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << info.read_stderr();
        // What GTK needs of a compositor to show a window.
        EXPECT_NE(info.read_stdout().find("xdg_wm_base"), std::string::npos);
    }
    EXPECT_FALSE(std::filesystem::exists(runtime));
}

TEST(SandboxTest, UserNamespaceCheckGivesAStableAnswer) {
    // Called twice and must give the same answer both times; the first result is recorded as a
    // test property.
    const bool refused = e2e::user_namespaces_refused();
    RecordProperty("user_namespaces_refused", refused ? "yes" : "no");
    EXPECT_EQ(e2e::user_namespaces_refused(), refused);
}
