/*
 * Tests how the window's size is kept between starts and fitted to the screen. save_window_state
 * writes width, height and maximized as key=value lines to WINDOW_STATE_FILE, and
 * load_window_state reads them back through parse_window_state. That parser accepts the keys in
 * any order and skips unknown keys and blank lines, but yields nullopt for a missing, repeated,
 * non-numeric, out-of-range or non-true/false value and for a stray line. fit_window turns an
 * optional saved state and an optional work area into a size, a maximized flag and a minimum size.
 */
#include "shell/window_state.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace tarno_vesk {
namespace {

using test::read_file;
using test::TempDir;
using test::write_file;

TEST(WindowState, RoundTripsThroughItsFile) {
    TempDir dir;
    // Before any save, the load gives nullopt rather than a default size.
    EXPECT_EQ(load_window_state(dir.path()), std::nullopt);
    const WindowState state{1111, 777, true};
    ASSERT_TRUE(save_window_state(dir.path(), state));
    EXPECT_EQ(read_file(dir.join(WINDOW_STATE_FILE)), "width=1111\nheight=777\nmaximized=true\n");
    EXPECT_EQ(load_window_state(dir.path()), state);
    // If a save appended instead of replacing, width would appear twice and the load below would
    // give nullopt, so this equality shows the file is rewritten.
    ASSERT_TRUE(save_window_state(dir.path(), {1340, 860, false}));
    EXPECT_EQ(load_window_state(dir.path()), (WindowState{1340, 860, false}));
}

TEST(WindowState, OnlyAWholeStateIsRead) {
    struct Case {
        const char* text;
        std::optional<WindowState> read;
    } cases[] = {
        {"maximized=false\nheight=700\nwidth=1000", WindowState{1000, 700, false}},
        {"width=1000\nlater=1\n\nheight=700\nmaximized=true\n", WindowState{1000, 700, true}},
        {"", std::nullopt},
        {"width=1000\nheight=700\n", std::nullopt},                             // one missing
        {"width=1000\nheight=700\nmaximized=yes\n", std::nullopt},              // not a truth value
        {"width=1000\nheight=700\nmaximized=true\nwidth=900\n", std::nullopt},  // twice
        {"width=-1000\nheight=700\nmaximized=true\n", std::nullopt},
        {"width=99\nheight=700\nmaximized=true\n", std::nullopt},      // too small to be one
        {"width=123456\nheight=700\nmaximized=true\n", std::nullopt},  // too large
        {"width=1000px\nheight=700\nmaximized=true\n", std::nullopt},
        {"width=1000\nheight=700\nmaximized=true\ngarbage\n", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_window_state(c.text), c.read) << c.text;

    TempDir dir;
    // A file holding only a width fails as a whole through load as well, so a partial file never
    // yields a state.
    write_file(dir.join(WINDOW_STATE_FILE), "width=1000\n");
    EXPECT_EQ(load_window_state(dir.path()), std::nullopt);
}

// Worked figures: on the 800x600 area the window is 784x544, and on 1280x672 it is 1264x616, 16
// narrower and 56 shorter than the area. The 1340x860 default becomes maximized where it does not
// fit. The 980x660 minimum shrinks to the area, a saved size below it is raised to it, and
// 3000x2000 on the large area is cut to 1904x1104.
TEST(WindowFitting, KeepsTheWindowAndItsSmallestSizeInsideTheWorkArea) {
    const std::optional<WorkArea> unknown;
    const WorkArea large{1920, 1160};      // 1920x1200 with a panel
    const WorkArea small{1280, 720 - 48};  // 1280x720 with a 48-pixel panel
    const WorkArea tiny{800, 600};
    struct Case {
        const char* what;
        std::optional<WindowState> saved;
        std::optional<WorkArea> area;
        WindowFit fit;
    } cases[] = {
        {"first start", std::nullopt, large, {1340, 860, false, 980, 660}},
        {"first start, screen unknown", std::nullopt, unknown, {1340, 860, false, 980, 660}},
        {"first start on a small screen: maximised, smaller minimum",
         std::nullopt,
         small,
         {1264, 616, true, 980, 616}},
        {"first start on a tiny screen", std::nullopt, tiny, {784, 544, true, 784, 544}},
        {"restored", WindowState{1500, 900, false}, large, {1500, 900, false, 980, 660}},
        {"restored maximised", WindowState{1500, 900, true}, large, {1500, 900, true, 980, 660}},
        {"restored larger than the screen",
         WindowState{3000, 2000, false},
         large,
         {1904, 1104, false, 980, 660}},
        {"restored on a smaller screen",
         WindowState{1500, 900, false},
         small,
         {1264, 616, false, 980, 616}},
        {"restored smaller than the minimum",
         WindowState{300, 300, false},
         large,
         {980, 660, false, 980, 660}},
        {"restored, screen unknown",
         WindowState{3000, 2000, true},
         unknown,
         {3000, 2000, true, 980, 660}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WindowFit fit = fit_window(c.saved, c.area);
        EXPECT_EQ(fit, c.fit) << fit.width << "x" << fit.height << " max " << fit.maximized
                              << " min " << fit.min_width << "x" << fit.min_height;
        // Only checked with a known area, since without one the saved size passes through
        // unchanged, as the 3000x2000 row shows.
        if (c.area) {
            EXPECT_LE(fit.min_height + FRAME_ALLOWANCE_HEIGHT, c.area->height);
            EXPECT_LE(fit.height + FRAME_ALLOWANCE_HEIGHT, c.area->height);
        }
    }
    // A screen that claims to have no room still gets a window of some use.
    EXPECT_EQ(smallest_size(WorkArea{0, 0}).min_width, TINY);
    EXPECT_EQ(smallest_size(WorkArea{0, 0}).min_height, TINY);
}

}  // namespace
}  // namespace tarno_vesk
