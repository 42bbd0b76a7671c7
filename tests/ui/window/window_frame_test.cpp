// The main window's frame in a right-to-left session: where GTK draws the frame itself (on
// Wayland, and on X11 with GTK_CSD=1 under a compositing window manager) its title bar is laid
// out left to right, close button on the right; where the window manager draws it, GTK draws
// none. window_frame_probe builds the window on each display and reports its widgets.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <sstream>

#include "e2e/support/e2e_support.hpp"

namespace tarno_vesk::e2e {
namespace {

// Runs window_frame_probe under a stripped, private environment, parses its tab-separated report
// and checks the title bar GTK built. Widget holds one "widget" record and Frame holds the
// "window" record plus every widget record in the order printed, so the title bar's root comes
// first. WindowFrame::probe starts the probe, waits for it and fills a Frame, and
// expect_left_to_right_title_bar checks that Frame. Each test first starts its own display
// (Weston, Xvfb with a compositing stub, or Xvfb with a window manager) and keeps it alive while
// the probe runs.
struct Widget {
    int depth = 0;
    std::string type;
    std::string direction;
    double x = 0;
    double width = 0;
    std::string classes;
    // Splits on whitespace and compares whole words, so with classes "image-button close" a search
    // for "close" matches but a search for "clos" does not.
    bool has_class(const std::string& name) const {
        std::istringstream words(classes);
        for (std::string word; words >> word;) {
            if (word == name) return true;
        }
        return false;
    }
};

struct Frame {
    int width = 0;
    std::string classes;
    std::vector<Widget> title_bar;
};

// A trailing empty field is dropped: "window\t800\t" yields two parts, not three, so a record
// whose CSS class list is empty fails probe's size checks and is skipped.
std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> parts;
    std::istringstream in(line);
    for (std::string part; std::getline(in, part, '\t');)
        parts.push_back(part);
    return parts;
}

class WindowFrame : public ::testing::Test {
  protected:
    TempDir tmp;
    DumpLogsOnFailure logs{{}};

    // Runs the probe with `display_env` and reads its report.
    Frame probe(EnvChanges display_env) {
        const auto& t = tmp.path();
        // Unsets every display variable so that only display_env picks the backend, and points the
        // bus, home and config and cache directories into the temp dir so the host's settings
        // cannot change the layout.
        EnvChanges env = {
            {"DISPLAY", std::nullopt},
            {"WAYLAND_DISPLAY", std::nullopt},
            {"GTK_CSD", std::nullopt},
            {"GSK_RENDERER", "cairo"},  // as the program draws without a GPU
            {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (t / "no-bus").string()},
            {"HOME", (t / "home").string()},
            {"XDG_CONFIG_HOME", (t / "config").string()},
            {"XDG_CACHE_HOME", (t / "cache").string()},
        };
        // Entries in display_env replace these defaults, for example WAYLAND_DISPLAY.
        for (auto& [name, value] : display_env)
            env[name] = value;
        Process probe({WINDOW_FRAME_PROBE}, env, t, "probe");
        logs.add(probe.stderr_path());
        auto status = probe.wait_for_exit(std::chrono::seconds(60));
        // status is empty when the 60 second wait ends first, which is then reported as -1.
        EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
            << "probe status " << status.value_or(-1);
        Frame frame;
        std::istringstream report(probe.read_stdout());
        for (std::string line; std::getline(report, line);) {
            auto f = fields(line);
            if (f.size() == 3 && f[0] == "window") {
                frame.width = std::stoi(f[1]);
                frame.classes = f[2];
            } else if (f.size() == 7 && f[0] == "widget") {
                frame.title_bar.push_back(
                    {std::stoi(f[1]), f[2], f[3], std::stod(f[4]), std::stod(f[5]), f[6]});
            }
        }
        // Stays 0 unless a window record was parsed, so this also catches a probe that printed
        // nothing usable.
        EXPECT_GT(frame.width, 0) << probe.read_stdout();
        return frame;
    }

    static void expect_left_to_right_title_bar(const Frame& frame) {
        // ASSERT only returns from this helper; the calling test goes on.
        ASSERT_FALSE(frame.title_bar.empty()) << "GTK drew no title bar";
        EXPECT_EQ(frame.title_bar.front().type, "GtkHeaderBar");
        for (const Widget& widget : frame.title_bar) {
            EXPECT_EQ(widget.direction, "ltr") << widget.type << " at depth " << widget.depth;
        }
        auto find = [&](auto matches) {
            auto it = std::find_if(frame.title_bar.begin(), frame.title_bar.end(), matches);
            return it == frame.title_bar.end() ? std::optional<Widget>() : *it;
        };
        auto close = find([](const Widget& w) { return w.has_class("close"); });
        auto title = find([](const Widget& w) { return w.has_class("title"); });
        ASSERT_TRUE(close && title);
        EXPECT_GT(close->x, title->x + title->width) << "the close button is left of the title";
        // With an 800 px window, the close button's right edge must pass 740.
        EXPECT_GT(close->x + close->width, frame.width - 60) << "not at the right end";
    }
};

TEST_F(WindowFrame, TitleBarOnWaylandIsLeftToRight) {
    WestonServer weston;
    logs.add(weston.log_dir() / "weston.stderr.log");
    Frame frame = probe({{"GDK_BACKEND", "wayland"},
                         {"WAYLAND_DISPLAY", weston.socket()},
                         {"XDG_RUNTIME_DIR", weston.runtime_dir().string()}});
    EXPECT_TRUE(frame.classes.find("csd") != std::string::npos) << frame.classes;
    expect_left_to_right_title_bar(frame);
}

TEST_F(WindowFrame, TitleBarOfClientSideDecorationsOnX11IsLeftToRight) {
    XvfbServer xvfb;
    // Kept alive for the probe's run, since on X11 the test expects GTK to draw the frame only
    // under a compositing window manager.
    CompositingManagerStub compositor(xvfb.display());
    Frame frame = probe({{"GDK_BACKEND", "x11"}, {"DISPLAY", xvfb.display()}, {"GTK_CSD", "1"}});
    EXPECT_TRUE(frame.classes.find("csd") != std::string::npos) << frame.classes;
    expect_left_to_right_title_bar(frame);
}

TEST_F(WindowFrame, WindowManagerKeepsDrawingTheFrameOnX11) {
    XvfbServer xvfb(XvfbServer::Options{.window_manager = true});
    Frame frame = probe({{"GDK_BACKEND", "x11"}, {"DISPLAY", xvfb.display()}});
    // The message is built only when the check fails, that is when the list is non-empty, so
    // front() has an element.
    EXPECT_TRUE(frame.title_bar.empty()) << frame.title_bar.front().type;
    EXPECT_EQ(frame.classes.find("csd"), std::string::npos) << frame.classes;
}

}  // namespace
}  // namespace tarno_vesk::e2e
