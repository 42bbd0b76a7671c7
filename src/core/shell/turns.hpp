// Work the window's main loop does a slice at a time: the texts a page hands over, the file
// work's replies. A slice ends once its share of time has gone, so a frame due is drawn between
// two slices; the channel runs its slices below GTK's drawing (see window/work_priority.hpp).
#pragma once

#include <chrono>

namespace tarno_vesk {

// A slice's share of the main loop. A frame is due every 16.7 ms at 60 Hz; a slice this long
// leaves the frame most of its time, and is long enough that the costs of a turn of the main
// loop stay small beside the work.
inline constexpr std::chrono::microseconds TURN_SHARE{4000};

struct SteadyNow {
    std::chrono::steady_clock::time_point operator()() const {
        return std::chrono::steady_clock::now();
    }
};

// Runs `step`, which does one piece of work and returns whether any is left, until none is or
// `share` has gone by `now`; one piece at least, so each slice gets on. True when work is left
// for a later slice. The pieces run in order, each once: what a slice leaves, the next one
// starts with.
template <class Step, class Now = SteadyNow>
bool run_slice(Step&& step, std::chrono::microseconds share, Now now = {}) {
    const auto start = now();
    while (step()) {
        if (now() - start >= share) return true;
    }
    return false;
}

}  // namespace tarno_vesk
