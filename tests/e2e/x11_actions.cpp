/*
 * Drives an X server as a user and a window manager would, through Xlib and XTest. Each free
 * public function first installs the X error handler, then works through the unnamed helpers: atom
 * interns names, to_root maps window coordinates to the root window, send_to_manager posts EWMH
 * client messages to the root, and long_property reads 32-bit properties. Requests are flushed
 * before returning so the server has them before the test polls again. BottomPanel owns one dock
 * window from construction to destruction.
 */
#include "x11_actions.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <thread>
#include <vector>

namespace tarno_vesk::e2e {
namespace {

Atom atom(XDisplay* display, const char* name) {
    // With only_if_exists False the server creates an atom it does not yet know rather than
    // returning None, which matters on a bare server where the EWMH atoms may not exist.
    return XInternAtom(display, name, False);
}

bool to_root(XDisplay* display, XWindow window, int x, int y, int& root_x, int& root_y) {
    ::Window child = 0;
    // A zero result means no translation was made; the child window under the point is not needed.
    return XTranslateCoordinates(display, window, DefaultRootWindow(display), x, y, &root_x,
                                 &root_y, &child) != 0;
}

void pause() {
    // Gives the toolkit time to handle each fake event; a drag makes 42 pauses, about 1.7 seconds.
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
}

void send_to_manager(XDisplay* display, XWindow window, const char* type, std::vector<long> data) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = atom(display, type);
    // Format 32 uses data.l, which has room for five longs, so values past the fifth are dropped.
    event.xclient.format = 32;
    for (size_t i = 0; i < data.size() && i < 5; ++i)
        event.xclient.data.l[i] = data[i];
    // EWMH requests go to the root window with these masks so the window manager, which listens
    // there, receives them; event.xclient.window names the window they are about.
    XSendEvent(display, DefaultRootWindow(display), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(display);
}

std::vector<long> long_property(XDisplay* display, XWindow window, const char* name, Atom type) {
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<long> values;
    // Reads up to 1024 items from offset 0; anything of another type, another format or a failed
    // read yields an empty vector. Xlib hands 32-bit items back as longs, so the cast holds on
    // 64-bit hosts too.
    if (XGetWindowProperty(display, window, atom(display, name), 0, 1024, False, type, &actual,
                           &format, &count, &after, &data) == Success &&
        data != nullptr && format == 32) {
        auto* longs = reinterpret_cast<long*>(data);
        values.assign(longs, longs + count);
    }
    if (data != nullptr) XFree(data);
    return values;
}

}  // namespace

bool drag(XDisplay* display, XWindow from, int from_x, int from_y, XWindow to, int to_x, int to_y) {
    install_x_error_handler();
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    if (!to_root(display, from, from_x, from_y, x0, y0) ||
        !to_root(display, to, to_x, to_y, x1, y1)) {
        return false;
    }
    // Screen -1 means the pointer's current screen.
    XTestFakeMotionEvent(display, -1, x0, y0, 0);
    XFlush(display);
    pause();
    XTestFakeButtonEvent(display, 1, True, 0);
    XFlush(display);
    pause();
    // Across in steps, past the toolkit's drag threshold first, as a hand would.
    constexpr int steps = 30;
    for (int i = 1; i <= steps; ++i) {
        // Integer interpolation: from x0 = 100 to x1 = 400, step 1 lands on 110 and step 30
        // exactly on 400.
        XTestFakeMotionEvent(display, -1, x0 + (x1 - x0) * i / steps, y0 + (y1 - y0) * i / steps,
                             0);
        XFlush(display);
        pause();
    }
    // A little more over the target, so it hears of the drag before the drop.
    for (int i = 0; i < 10; ++i) {
        // Alternates between x1 and x1 + 1 so each event is a real motion.
        XTestFakeMotionEvent(display, -1, x1 + (i % 2), y1, 0);
        XFlush(display);
        pause();
    }
    XTestFakeButtonEvent(display, 1, False, 0);
    XFlush(display);
    return true;
}

void move_window(XDisplay* display, XWindow window, int x, int y) {
    install_x_error_handler();
    XMoveWindow(display, window, x, y);
    XFlush(display);
}

void maximize_window(XDisplay* display, XWindow window, bool maximized) {
    install_x_error_handler();
    // The first value is the action (1 add, 0 remove); the last, 1, marks the request as coming
    // from a normal application.
    send_to_manager(
        display, window, "_NET_WM_STATE",
        {maximized ? 1 : 0, static_cast<long>(atom(display, "_NET_WM_STATE_MAXIMIZED_VERT")),
         static_cast<long>(atom(display, "_NET_WM_STATE_MAXIMIZED_HORZ")), 1});
}

bool window_maximized(XDisplay* display, XWindow window) {
    install_x_error_handler();
    auto states = long_property(display, window, "_NET_WM_STATE", XA_ATOM);
    bool vertical = false, horizontal = false;
    for (long state : states) {
        // Both atoms must be present; a window maximised one way only gives false.
        vertical =
            vertical || static_cast<Atom>(state) == atom(display, "_NET_WM_STATE_MAXIMIZED_VERT");
        horizontal =
            horizontal || static_cast<Atom>(state) == atom(display, "_NET_WM_STATE_MAXIMIZED_HORZ");
    }
    return vertical && horizontal;
}

std::optional<ScreenRect> window_on_screen(XDisplay* display, XWindow window) {
    install_x_error_handler();
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, window, &attributes) == 0) return std::nullopt;
    // The size comes from the attributes, while the position is the window's origin translated to
    // the root, since attributes.x and y are relative to the parent, which may be a frame.
    ScreenRect rect{0, 0, attributes.width, attributes.height};
    if (!to_root(display, window, 0, 0, rect.x, rect.y)) return std::nullopt;
    return rect;
}

std::vector<ScreenRect> popups_on_screen(XDisplay* display) {
    install_x_error_handler();
    std::vector<ScreenRect> found;
    ::Window root = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned count = 0;
    // Only direct children of the root are examined.
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0) {
        return found;
    }
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display, children[i], &attributes) == 0) continue;
        // GTK keeps a window of its own mapped off the screen at (-100, -100).
        const bool on_screen =
            attributes.x + attributes.width > 0 && attributes.y + attributes.height > 0;
        if (attributes.override_redirect && attributes.map_state == IsViewable && on_screen) {
            found.push_back({attributes.x, attributes.y, attributes.width, attributes.height});
        }
    }
    if (children != nullptr) XFree(children);
    return found;
}

std::optional<ScreenRect> work_area(XDisplay* display) {
    install_x_error_handler();
    auto area = long_property(display, DefaultRootWindow(display), "_NET_WORKAREA", XA_CARDINAL);
    // The property holds four values per desktop; fewer than four, as with no window manager,
    // gives no area.
    if (area.size() < 4) return std::nullopt;
    return ScreenRect{static_cast<int>(area[0]), static_cast<int>(area[1]),
                      static_cast<int>(area[2]), static_cast<int>(area[3])};
}

BottomPanel::BottomPanel(XDisplay* display, int height) : display_(display) {
    install_x_error_handler();
    const int screen_width = DisplayWidth(display, DefaultScreen(display));
    const int screen_height = DisplayHeight(display, DefaultScreen(display));
    // The top edge sits one panel height above the bottom: on a 720-pixel screen with a 48-pixel
    // panel, at y = 672.
    window_ = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, screen_height - height,
                                  static_cast<unsigned>(screen_width),
                                  static_cast<unsigned>(height), 0, 0, 0x303030);
    Atom dock = atom(display, "_NET_WM_WINDOW_TYPE_DOCK");
    XChangeProperty(display, window_, atom(display, "_NET_WM_WINDOW_TYPE"), XA_ATOM, 32,
                    PropModeReplace, reinterpret_cast<unsigned char*>(&dock), 1);
    // Order is left, right, top, bottom, then start and end pairs; only the bottom is reserved,
    // across x from 0 to screen_width - 1, for 1280 pixels 0 to 1279.
    long strut[12] = {0, 0, 0, height, 0, 0, 0, 0, 0, 0, 0, screen_width - 1};
    XChangeProperty(display, window_, atom(display, "_NET_WM_STRUT_PARTIAL"), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<unsigned char*>(strut), 12);
    // The four-value form carries the same bottom reservation.
    long simple[4] = {0, 0, 0, height};
    XChangeProperty(display, window_, atom(display, "_NET_WM_STRUT"), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<unsigned char*>(simple), 4);
    // Where the program put it, or the window manager places it as it places new windows.
    XSizeHints hints{};
    // Marks the position as requested, so the window manager keeps it at the bottom.
    hints.flags = USPosition | PPosition;
    hints.x = 0;
    hints.y = screen_height - height;
    XSetWMNormalHints(display, window_, &hints);
    XMapWindow(display, window_);
    XFlush(display);
}

BottomPanel::~BottomPanel() {
    XDestroyWindow(display_, window_);
    // Sends the destroy at once, since no later request is certain to push it out.
    XFlush(display_);
}

}  // namespace tarno_vesk::e2e
