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

// The colours (0xRRGGBB) of the box of the window at `left`, `top`, `width` by `height`, row
// by row; empty when the window or the box cannot be read.
std::vector<std::uint32_t> colours_in(XDisplay* display, XWindow window, int left, int top,
                                      int width, int height);

// Words against their ground, from the colours of a box around the words: the ground is the
// colour most of its pixels have; the words, the colour most of those have that lie farthest
// from the ground in lightness (the outer quarter), which passes over the blend at the edges
// of letters. `ratio` is WCAG's contrast ratio of the two, from 1 to 21.
struct TextContrast {
    std::uint32_t text = 0;
    std::uint32_t ground = 0;
    double ratio = 1;
};
// Nothing when fewer than `least_text` pixels differ from the ground: no words to be seen.
std::optional<TextContrast> text_contrast(const std::vector<std::uint32_t>& colours,
                                          std::size_t least_text = 20);

}  // namespace tarno_vesk::e2e
