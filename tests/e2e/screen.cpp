/*
 * Reads an X window's pixels back with XGetImage and answers questions about colour on screen: how
 * many pixels have a colour, the box they fill, the runs of other colours along one row, where a
 * colour's box stops moving, and the contrast between a region's ground and text colours. Each
 * reader takes its own image and masks every pixel to 0xRRGGBB before comparing. A window that is
 * not viewable, has no size or cannot be read gives an empty result, zero or nullopt.
 * text_contrast works only on the list that colours_in returns and touches no display.
 */
#include "screen.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <map>
#include <memory>

namespace tarno_vesk::e2e {

namespace {

// Calls `visit(x, y)` for every pixel of the window in the colour; false if the window is gone.
template <class Visit>
bool each_pixel_of(XDisplay* display, XWindow window, std::uint32_t rgb, Visit visit) {
    // The whole window is read in one image, so a window that is unmapped or has no size yields
    // false before any request for pixels.
    auto size = window_size(display, window);
    if (!size || !window_viewable(display, window)) return false;
    // XDestroyImage is a macro; the deleter calls it through the image's own function.
    auto destroy = [](XImage* image) { XDestroyImage(image); };
    std::unique_ptr<XImage, decltype(destroy)> image(
        XGetImage(display, window, 0, 0, static_cast<unsigned>(size->width),
                  static_cast<unsigned>(size->height), AllPlanes, ZPixmap),
        destroy);
    if (!image) return false;
    for (int y = 0; y < size->height; ++y) {
        for (int x = 0; x < size->width; ++x) {
            // The mask keeps only the low 24 bits, so the pixel compares with `rgb` written as
            // 0xRRGGBB whatever lies above them.
            if ((XGetPixel(image.get(), x, y) & 0xFFFFFF) == rgb) visit(x, y);
        }
    }
    return true;
}

// WCAG's relative luminance of an sRGB colour.
double luminance(std::uint32_t rgb) {
    auto linear = [](std::uint32_t channel) {
        double c = channel / 255.0;
        // This is the sRGB decoding curve: a channel of 128 gives c ≈ 0.502, above the knee, so
        // ((0.502 + 0.055) / 1.055)^2.4 ≈ 0.216.
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear((rgb >> 16) & 0xFF) + 0.7152 * linear((rgb >> 8) & 0xFF) +
           0.0722 * linear(rgb & 0xFF);
}

// The colour most of `colours` have.
std::uint32_t most_common(const std::vector<std::uint32_t>& colours) {
    std::map<std::uint32_t, std::size_t> counts;
    for (std::uint32_t colour : colours)
        ++counts[colour];
    // On a tie, max_element keeps the first maximum, and the map iterates in ascending key order,
    // so the smallest colour value among those with the top count wins.
    return std::max_element(counts.begin(), counts.end(),
                            [](const auto& a, const auto& b) { return a.second < b.second; })
        ->first;
}

}  // namespace

long count_pixels(XDisplay* display, XWindow window, std::uint32_t rgb) {
    long count = 0;
    // The false result for a gone window is ignored here, so such a window counts as 0 pixels.
    each_pixel_of(display, window, rgb, [&](int, int) { ++count; });
    return count;
}

std::optional<Area> find_colour(XDisplay* display, XWindow window, std::uint32_t rgb) {
    // `right` starting at -1 marks that nothing was found, because any match sets it to at least
    // 0.
    int left = INT_MAX, top = INT_MAX, right = -1, bottom = -1;
    each_pixel_of(display, window, rgb, [&](int x, int y) {
        left = std::min(left, x);
        top = std::min(top, y);
        right = std::max(right, x);
        bottom = std::max(bottom, y);
    });
    if (right < 0) return std::nullopt;
    // The edges are inclusive: a single matching pixel at (3, 4) gives Area{3, 4, 3, 4}.
    return Area{left, top, right, bottom};
}

std::vector<std::pair<int, int>> other_colour_runs(XDisplay* display, XWindow window, int y,
                                                   std::uint32_t rgb) {
    std::vector<std::pair<int, int>> runs;
    auto size = window_size(display, window);
    if (!size || y < 0 || y >= size->height || !window_viewable(display, window)) return runs;
    auto destroy = [](XImage* image) { XDestroyImage(image); };
    std::unique_ptr<XImage, decltype(destroy)> row(
        XGetImage(display, window, 0, y, static_cast<unsigned>(size->width), 1, AllPlanes, ZPixmap),
        destroy);
    if (!row) return runs;
    for (int x = 0; x < size->width; ++x) {
        if ((XGetPixel(row.get(), x, 0) & 0xFFFFFF) == rgb) continue;
        // Runs are inclusive [start, end] pairs. For the row M O O M O M, where M is `rgb`, the
        // result is (1,2), (4,4).
        if (!runs.empty() && runs.back().second == x - 1) {
            runs.back().second = x;
        } else {
            runs.emplace_back(x, x);
        }
    }
    return runs;
}

std::optional<Area> settled_colour(XDisplay* display, XWindow window, std::uint32_t rgb) {
    std::optional<Area> last;
    // The colour is polled every 200 ms, up to 50 times (about 10 s). The box is returned only
    // when two reads in a row agree, so a box that is still moving is not reported. A colour that
    // never appears gives nullopt.
    for (int i = 0; i < 50; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        auto now = find_colour(display, window, rgb);
        if (now && last && now->left == last->left && now->top == last->top &&
            now->right == last->right && now->bottom == last->bottom) {
            return now;
        }
        last = now;
    }
    return std::nullopt;
}

std::vector<std::uint32_t> colours_in(XDisplay* display, XWindow window, int left, int top,
                                      int width, int height) {
    std::vector<std::uint32_t> colours;
    auto size = window_size(display, window);
    // The region must lie wholly inside the window. A region that reaches past an edge gives an
    // empty list, not a clipped one.
    if (!size || !window_viewable(display, window) || width <= 0 || height <= 0 || left < 0 ||
        top < 0 || left + width > size->width || top + height > size->height) {
        return colours;
    }
    auto destroy = [](XImage* image) { XDestroyImage(image); };
    std::unique_ptr<XImage, decltype(destroy)> image(
        XGetImage(display, window, left, top, static_cast<unsigned>(width),
                  static_cast<unsigned>(height), AllPlanes, ZPixmap),
        destroy);
    if (!image) return colours;
    colours.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Colours are stored row by row, so the pixel (x, y) is at index y * width + x.
            colours.push_back(static_cast<std::uint32_t>(XGetPixel(image.get(), x, y) & 0xFFFFFF));
        }
    }
    return colours;
}

std::optional<TextContrast> text_contrast(const std::vector<std::uint32_t>& colours,
                                          std::size_t least_text) {
    if (colours.empty()) return std::nullopt;
    TextContrast contrast;
    contrast.ground = most_common(colours);
    const double ground = luminance(contrast.ground);
    std::vector<std::uint32_t> others;
    double farthest = 0;
    for (std::uint32_t colour : colours) {
        if (colour == contrast.ground) continue;
        others.push_back(colour);
        farthest = std::max(farthest, std::abs(luminance(colour) - ground));
    }
    // `least_text` is the fewest non-ground pixels a region needs before it is taken to hold text.
    if (others.size() < least_text) return std::nullopt;
    std::vector<std::uint32_t> far;
    for (std::uint32_t colour : others) {
        // Only colours at least three quarters as far in luminance from the ground as the farthest
        // one count as text, so shades lying between text and ground are left out. For example,
        // with a white ground (1.0) and black text (0.0), only colours of luminance 0.25 or less
        // are kept.
        if (std::abs(luminance(colour) - ground) >= 0.75 * farthest) far.push_back(colour);
    }
    contrast.text = most_common(far);
    const double a = luminance(contrast.text);
    // This is the WCAG contrast ratio: white on black gives (1.0 + 0.05) / (0.0 + 0.05) = 21.
    contrast.ratio = (std::max(a, ground) + 0.05) / (std::min(a, ground) + 0.05);
    return contrast;
}

}  // namespace tarno_vesk::e2e
