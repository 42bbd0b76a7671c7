// What a user does to windows with the mouse and the window manager, beyond the shared helpers:
// dragging, moving, maximising, and a panel that takes part of the screen.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "e2e/support/e2e_support.hpp"

namespace tarno_vesk::e2e {

// Presses the left button at (from_x, from_y) in `from`, moves in small steps to (to_x, to_y)
// in `to` and lets go there, as real pointer events through XTest. False when either window is
// gone.
bool drag(XDisplay* display, XWindow from, int from_x, int from_y, XWindow to, int to_x, int to_y);

// Asks the window manager to move the window's top left corner to (x, y) of the screen.
void move_window(XDisplay* display, XWindow window, int x, int y);

// Asks the window manager to maximise the window (_NET_WM_STATE), or to show it at its own size
// again, as its title bar's button does.
void maximize_window(XDisplay* display, XWindow window, bool maximized = true);

// Whether the window manager shows the window maximised both ways.
bool window_maximized(XDisplay* display, XWindow window);

// Where the window's client area is on the screen.
struct ScreenRect {
    int x = 0, y = 0, width = 0, height = 0;
};
std::optional<ScreenRect> window_on_screen(XDisplay* display, XWindow window);

// Where the pop-ups on the screen are now: windows the window manager does not manage
// (override-redirect), as menus and popovers are on X11, mapped and at least partly on the
// screen.
std::vector<ScreenRect> popups_on_screen(XDisplay* display);

// The work area the window manager announces (_NET_WORKAREA, first desktop).
std::optional<ScreenRect> work_area(XDisplay* display);

// A panel along the bottom of the screen, `height` pixels tall, that windows keep clear of
// (a dock with a strut), as a desktop's taskbar. Gone on destruction.
class BottomPanel {
  public:
    BottomPanel(XDisplay* display, int height);
    ~BottomPanel();
    BottomPanel(const BottomPanel&) = delete;
    BottomPanel& operator=(const BottomPanel&) = delete;

  private:
    XDisplay* display_;
    XWindow window_ = 0;
};

}  // namespace tarno_vesk::e2e
