// The window opens at the size and in the state it was left in, always inside the screen's work
// area: on a 1280x720 screen with a panel the page's bottom edge stays in sight.
#include <gtest/gtest.h>

#include <fstream>

#include "e2e/support/e2e_support.hpp"
#include "shell_fixture.hpp"
#include "x11_actions.hpp"

namespace tarno_vesk::e2e {
namespace {

namespace fs = std::filesystem;

const EnvChanges PERSIAN = {{"LANG", "fa_IR.UTF-8"}, {"LANGUAGE", "fa"}};

std::string state_file_of(const fs::path& data_dir) {
    return read_text_file(data_dir / "webview2" / "window-state.ini").value_or("<none>");
}

TEST_F(ShellE2e, TheWindowOpensAsItWasLeft) {
    // The first start: the first size, not maximised.
    auto shell = start(pages.url("keys/one.html"), PERSIAN);
    auto window = find_window_by_pid(x, shell->pid());
    ASSERT_TRUE(window);
    ASSERT_TRUE(wait_until([&] { return window_size(x, *window) == WindowSize{1340, 860}; }));
    EXPECT_FALSE(window_maximized(x, *window));
    ASSERT_TRUE(window_min_size(x, *window) ||
                wait_until([&] { return window_min_size(x, *window).has_value(); }));
    resize_window(x, *window, 1100, 700);
    ASSERT_TRUE(wait_until([&] { return window_size(x, *window) == WindowSize{1100, 700}; }));
    // Written once the size rests, before the window is closed.
    EXPECT_TRUE(wait_until([&] {
        return state_file_of(data_dir()) == "width=1100\nheight=700\nmaximized=false\n";
    })) << state_file_of(data_dir());
    send_close_request(x, *window);
    expect_exit_status_zero(*shell);
    EXPECT_EQ(state_file_of(data_dir()), "width=1100\nheight=700\nmaximized=false\n");

    // Restored, then maximised.
    shell = start(pages.url("keys/one.html"), PERSIAN);
    window = find_window_by_pid(x, shell->pid());
    ASSERT_TRUE(window);
    ASSERT_TRUE(wait_until([&] {
        return window_size(x, *window) == WindowSize{1100, 700};
    })) << window_size(x, *window)->width
        << "x" << window_size(x, *window)->height;
    maximize_window(x, *window);
    ASSERT_TRUE(wait_until([&] { return window_maximized(x, *window); }));
    // Written as soon as the program has taken the change in, before the window is closed.
    EXPECT_TRUE(wait_until([&] {
        return state_file_of(data_dir()) == "width=1100\nheight=700\nmaximized=true\n";
    })) << state_file_of(data_dir());
    send_close_request(x, *window);
    expect_exit_status_zero(*shell);
    EXPECT_EQ(state_file_of(data_dir()), "width=1100\nheight=700\nmaximized=true\n");

    // Maximised again, and back to its own size when no longer maximised.
    shell = start(pages.url("keys/one.html"), PERSIAN);
    window = find_window_by_pid(x, shell->pid());
    ASSERT_TRUE(window);
    ASSERT_TRUE(wait_until([&] { return window_maximized(x, *window); }));
    send_close_request(x, *window);
    expect_exit_status_zero(*shell);

    // A size from a larger screen is brought inside this one's work area.
    std::ofstream(data_dir() / "webview2" / "window-state.ini")
        << "width=5000\nheight=4000\nmaximized=false\n";
    shell = start(pages.url("keys/one.html"), PERSIAN);
    window = find_window_by_pid(x, shell->pid());
    ASSERT_TRUE(window);
    auto area = work_area(x);
    ASSERT_TRUE(area);
    ASSERT_TRUE(wait_until([&] {
        auto on_screen = window_on_screen(x, *window);
        return on_screen && on_screen->width <= area->width && on_screen->height <= area->height &&
               on_screen->width > 1300;
    }));
    send_close_request(x, *window);
    expect_exit_status_zero(*shell);
}

// A laptop's 1280x720 screen with a 48-pixel panel at the bottom.
class SmallScreenE2e : public ShellE2e {
  protected:
    static void SetUpTestSuite() { use_small_screen(); }
};

TEST_F(SmallScreenE2e, TheWindowFitsAScreenWithAPanel) {
    BottomPanel panel(x, 48);
    ASSERT_TRUE(wait_until([&] {
        auto area = work_area(x);
        return area && area->height == 720 - 48;
    }));
    auto shell = start(pages.url("widgets.html"), PERSIAN, false);  // the panel stays
    auto window = find_window_by_pid(x, shell->pid());
    ASSERT_TRUE(window);
    // The first size does not fit: maximised, its bottom edge above the panel.
    ASSERT_TRUE(wait_until([&] { return window_maximized(x, *window); }));
    ASSERT_TRUE(wait_until([&] {
        auto on_screen = window_on_screen(x, *window);
        return on_screen && on_screen->y + on_screen->height <= 720 - 48 && on_screen->height > 500;
    }));
    save_screenshot("small-screen.png");
    // At its own size it fits as well, and cannot be made taller than the work area.
    maximize_window(x, *window, false);
    ASSERT_TRUE(wait_until([&] { return !window_maximized(x, *window); }));
    ASSERT_TRUE(wait_until([&] { return window_min_size(x, *window).has_value(); }));
    auto smallest = window_min_size(x, *window);
    EXPECT_LE(smallest->height, 720 - 48 - 40);
    EXPECT_LE(smallest->width, 1280);
    ASSERT_TRUE(wait_until([&] {
        auto on_screen = window_on_screen(x, *window);
        return on_screen && on_screen->y + on_screen->height <= 720 - 48;
    })) << window_on_screen(x, *window)->y
        << "+" << window_on_screen(x, *window)->height;
    send_close_request(x, *window);
    expect_exit_status_zero(*shell);
}

// A bare X server, as kiosks and test benches have it: no window manager, so no work area is
// announced and its atoms may not exist at all.
class BareServerE2e : public ShellE2e {
  protected:
    static void SetUpTestSuite() { xvfb = std::make_unique<XvfbServer>(XvfbServer::Options{}); }
};

TEST_F(BareServerE2e, TheWindowOpensWithoutAWindowManager) {
    auto shell = start(pages.url("bridge.html"), PERSIAN);
    ASSERT_TRUE(wait_for_backup("END")) << shell->read_stderr();
    EXPECT_TRUE(shell->running());
    auto window = find_window_by_pid(x, shell->pid());
    ASSERT_TRUE(window);
    send_close_request(x, *window);
    expect_exit_status_zero(*shell);
}

}  // namespace
}  // namespace tarno_vesk::e2e
