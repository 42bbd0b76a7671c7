// Looking at what a window shows, for tests that cannot ask the page.
#pragma once

#include <cstdint>
#include <optional>

#include "e2e/support/e2e_support.hpp"

namespace tarno_vesk::e2e {

// How many pixels of the window have exactly the colour 0xRRGGBB (0 if it is not viewable).
long count_pixels(XDisplay* display, XWindow window, std::uint32_t rgb);

struct Point {
    int x = 0;
    int y = 0;
};

// The middle of the area the window shows in exactly the colour 0xRRGGBB (the middle of the
// box around all such pixels), or nothing when no pixel has it.
std::optional<Point> find_colour(XDisplay* display, XWindow window, std::uint32_t rgb);

}  // namespace tarno_vesk::e2e
