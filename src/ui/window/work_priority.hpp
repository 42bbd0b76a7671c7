// The priority of the work the program does on the window's main loop a slice at a time (the
// texts a page hands over, the file work's replies; see shell/turns.hpp).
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

}  // namespace tarno_vesk
