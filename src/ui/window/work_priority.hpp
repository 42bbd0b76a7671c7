// The priority of the work the program does on the window's main loop a slice at a time (the
// pieces of the long texts a page hands over; see shell/turns.hpp).
#pragma once

#include <gdk/gdk.h>

namespace tarno_vesk {

// Below GTK's drawing: a source of higher priority that is ready again after each slice keeps
// everything below it from running, the frames included, for as long as its work lasts. Here a
// frame that is due is drawn between two slices. Still above the idle work that can wait longer
// (the engine's garbage collection, caches let go). What is right does not rest on it: the work
// keeps its own order whatever runs between its slices, and the end of the program takes what
// waits without waiting for its turn.
inline constexpr int SLICED_WORK_PRIORITY = GDK_PRIORITY_REDRAW + 10;

// A slice whose turn has not come for this long runs anyway, at the default priority: while the
// window draws without a pause (an animation on a machine too slow for its frames), nothing below
// the drawing would run at all, and the work must still get on, a slice now and then between
// frames.
inline constexpr guint SLICE_OVERDUE_MS = 50;

}  // namespace tarno_vesk
