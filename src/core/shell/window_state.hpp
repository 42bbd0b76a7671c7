// The size the window was left at, kept for the next start, and the sizes that fit a screen.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarno_vesk {

inline constexpr const char* WINDOW_STATE_FILE = "window-state.ini";

// The first size of the window, and the smallest it may become where the screen has room.
inline constexpr int FIRST_WIDTH = 1340;
inline constexpr int FIRST_HEIGHT = 860;
inline constexpr int SMALLEST_WIDTH = 980;
inline constexpr int SMALLEST_HEIGHT = 660;
// What the window manager's title bar and borders may take of the work area, so that a window
// of the largest size still shows its bottom edge.
inline constexpr int FRAME_ALLOWANCE_WIDTH = 16;
inline constexpr int FRAME_ALLOWANCE_HEIGHT = 56;
// Below this a window is of no use; a saved size smaller than this is not one.
inline constexpr int TINY = 200;

struct WindowState {
    int width = 0;  // the size when not maximised, in logical pixels
    int height = 0;
    bool maximized = false;

    bool operator==(const WindowState&) const = default;
};

// The part of the screen windows may fill (the screen less its panels), in logical pixels.
struct WorkArea {
    int width = 0;
    int height = 0;
};

// The size the window opens at, whether maximised, and its smallest size.
struct WindowFit {
    int width = FIRST_WIDTH;
    int height = FIRST_HEIGHT;
    bool maximized = false;
    int min_width = SMALLEST_WIDTH;
    int min_height = SMALLEST_HEIGHT;

    bool operator==(const WindowFit&) const = default;
};

// The window for the next start: the saved size and state, else the first size; kept inside
// `work_area` when it is known. The smallest size never exceeds the work area (less the frame),
// and a first size that does not fit opens maximised.
WindowFit fit_window(const std::optional<WindowState>& saved,
                     const std::optional<WorkArea>& work_area);

// The smallest size of a window on a screen with `work_area`.
WindowFit smallest_size(const std::optional<WorkArea>& work_area);

// The file text: "width=1340\nheight=860\nmaximized=false\n".
std::string format_window_state(const WindowState& state);

// The state in a file text, or nothing when the text is not one: each of the three lines once,
// in any order, numbers of at most five digits from TINY up, "true" or "false". Unknown lines
// (a later version's) are skipped.
std::optional<WindowState> parse_window_state(std::string_view text);

// The state kept in `folder`, or nothing (missing, unreadable or broken file). Never writes.
std::optional<WindowState> load_window_state(const std::string& folder);

// Replaces the file in `folder` in one step, so a reader never sees half of it.
bool save_window_state(const std::string& folder, const WindowState& state);

}  // namespace tarno_vesk
