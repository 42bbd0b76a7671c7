/*
 * Turns a saved window size into the size the window opens at and the smallest it may shrink to,
 * and reads and writes the short key=value text it is kept in. fit_window starts from
 * smallest_size, takes the saved size or the first size, caps it by the work area less the frame
 * allowance, then raises it to the smallest size. parse_window_state reads what
 * format_window_state writes, and load and save only join the folder with the file name and go
 * through the platform's file calls.
 */
#include "shell/window_state.hpp"

#include <algorithm>
#include <charconv>

#include "platform/files.hpp"

namespace tarno_vesk {
namespace {

// Five characters at most keep the number inside an int. The whole text must be the number: "1340"
// passes, "1340px" stops early and fails, and "150" or "-5" is refused as below TINY.
bool parse_size(std::string_view text, int& out) {
    if (text.empty() || text.size() > 5) return false;
    const char* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, out);
    return error == std::errc() && stop == end && out >= TINY;
}

}  // namespace

WindowFit smallest_size(const std::optional<WorkArea>& work_area) {
    WindowFit fit;
    if (!work_area) return fit;
    // Never below TINY, even on a screen that says it has no room at all.
    fit.min_width = std::clamp(work_area->width - FRAME_ALLOWANCE_WIDTH, TINY, SMALLEST_WIDTH);
    // Example: a work area 600 high gives 600-56=544, between TINY and 660, so 544; one 900 high
    // gives 844, capped at 660.
    fit.min_height = std::clamp(work_area->height - FRAME_ALLOWANCE_HEIGHT, TINY, SMALLEST_HEIGHT);
    return fit;
}

WindowFit fit_window(const std::optional<WindowState>& saved,
                     const std::optional<WorkArea>& work_area) {
    WindowFit fit = smallest_size(work_area);
    if (saved) {
        fit.width = saved->width;
        fit.height = saved->height;
        fit.maximized = saved->maximized;
    }
    if (work_area) {
        // The room never falls below the smallest size, so the caps below cannot undercut it.
        // Example: a 1000x700 area gives min 980x644 and room 984x644; the first 1340x860 does not
        // fit, so it opens maximised at 984x644.
        const int room_width = std::max(work_area->width - FRAME_ALLOWANCE_WIDTH, fit.min_width);
        const int room_height =
            std::max(work_area->height - FRAME_ALLOWANCE_HEIGHT, fit.min_height);
        // The first size, where it does not fit, is the whole work area: maximised.
        if (!saved && (fit.width > room_width || fit.height > room_height)) fit.maximized = true;
        fit.width = std::min(fit.width, room_width);
        fit.height = std::min(fit.height, room_height);
    }
    // Without a work area a saved size is still raised to at least the default smallest size,
    // 980x660.
    fit.width = std::max(fit.width, fit.min_width);
    fit.height = std::max(fit.height, fit.min_height);
    return fit;
}

std::string format_window_state(const WindowState& state) {
    return "width=" + std::to_string(state.width) + "\nheight=" + std::to_string(state.height) +
           "\nmaximized=" + (state.maximized ? "true" : "false") + "\n";
}

std::optional<WindowState> parse_window_state(std::string_view text) {
    WindowState state;
    unsigned found = 0;
    // A final line with no '\n' still counts; the text after the last '\n' being empty ends the
    // loop.
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        const auto equals = line.find('=');
        if (equals == std::string_view::npos) {
            // Blank lines in between are skipped; any other line without '=' makes the whole text
            // invalid.
            if (line.empty()) continue;
            return std::nullopt;
        }
        std::string_view key = line.substr(0, equals);
        std::string_view value = line.substr(equals + 1);
        // Each known key has its own bit, so `found` reaches 7 only when all three were seen
        // exactly once.
        unsigned bit = key == "width" ? 1u : key == "height" ? 2u : key == "maximized" ? 4u : 0u;
        if (bit == 0) continue;
        if ((found & bit) != 0) return std::nullopt;  // which of the two would count?
        found |= bit;
        if (bit == 1 && !parse_size(value, state.width)) return std::nullopt;
        if (bit == 2 && !parse_size(value, state.height)) return std::nullopt;
        if (bit == 4) {
            if (value != "true" && value != "false") return std::nullopt;
            state.maximized = value == "true";
        }
    }
    // A text missing any of the three lines is refused rather than filled in with defaults.
    if (found != 7) return std::nullopt;
    return state;
}

std::optional<WindowState> load_window_state(const std::string& folder) {
    auto text = platform::read_whole_file(platform::path_join(folder, WINDOW_STATE_FILE));
    if (!text) return std::nullopt;
    return parse_window_state(*text);
}

bool save_window_state(const std::string& folder, const WindowState& state) {
    return platform::replace_file(platform::path_join(folder, WINDOW_STATE_FILE),
                                  format_window_state(state));
}

}  // namespace tarno_vesk
