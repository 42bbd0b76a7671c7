// A log of the window's frames for the benchmarks (bench/harness.py): with
// TARNO_VESK_FRAME_LOG=<file> set, the window asks for a frame on every refresh and writes one
// line per frame to <file>, "<monotonic µs> <wall clock µs>" when the frame's update began.
// The longest gap between two lines is the longest the window stood still. Without the variable
// nothing is added.
#pragma once

#include <gtk/gtk.h>

namespace tarno_vesk {

inline constexpr const char* FRAME_LOG_VARIABLE = "TARNO_VESK_FRAME_LOG";

void log_frames_when_asked(GtkWidget* window);

}  // namespace tarno_vesk
