// Looking at what a window shows, for tests that cannot ask the page.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "e2e/support/e2e_support.hpp"

namespace tarno_vesk::e2e {

// How many pixels of the window have exactly the colour 0xRRGGBB (0 if it is not viewable).
long count_pixels(XDisplay* display, XWindow window, std::uint32_t rgb);

struct Point {
    int x = 0;
    int y = 0;
};

// The box around all pixels of the window in one colour.
struct Area {
    int left = 0;
    int top = 0;
    int right = 0;  // the last column and row in it
    int bottom = 0;
    Point middle() const { return {(left + right) / 2, (top + bottom) / 2}; }
};

// Where the window shows exactly the colour 0xRRGGBB, or nothing when no pixel has it.
std::optional<Area> find_colour(XDisplay* display, XWindow window, std::uint32_t rgb);

// The stretches of row `y` of the window, left to right, where it does not show exactly the
// colour 0xRRGGBB: the buttons and words on a bar of that colour. Each is {first, last} column.
std::vector<std::pair<int, int>> other_colour_runs(XDisplay* display, XWindow window, int y,
                                                   std::uint32_t rgb);

// The same once it has stopped moving (a bar sliding in), waiting up to ten seconds.
std::optional<Area> settled_colour(XDisplay* display, XWindow window, std::uint32_t rgb);

}  // namespace tarno_vesk::e2e
