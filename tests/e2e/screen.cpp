#include "screen.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <climits>
#include <memory>

namespace tarno_vesk::e2e {

namespace {

// Calls `visit(x, y)` for every pixel of the window in the colour; false if the window is gone.
template <class Visit>
bool each_pixel_of(XDisplay* display, XWindow window, std::uint32_t rgb, Visit visit) {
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
            if ((XGetPixel(image.get(), x, y) & 0xFFFFFF) == rgb) visit(x, y);
        }
    }
    return true;
}

}  // namespace

long count_pixels(XDisplay* display, XWindow window, std::uint32_t rgb) {
    long count = 0;
    each_pixel_of(display, window, rgb, [&](int, int) { ++count; });
    return count;
}

std::optional<Area> find_colour(XDisplay* display, XWindow window, std::uint32_t rgb) {
    int left = INT_MAX, top = INT_MAX, right = -1, bottom = -1;
    each_pixel_of(display, window, rgb, [&](int x, int y) {
        left = std::min(left, x);
        top = std::min(top, y);
        right = std::max(right, x);
        bottom = std::max(bottom, y);
    });
    if (right < 0) return std::nullopt;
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

}  // namespace tarno_vesk::e2e
