// A log of the window's frames for the benchmarks (bench/harness.py): with
// TARNO_VESK_FRAME_LOG=<file> set, the window asks for a frame on every refresh and writes one
// line per frame to <file>, "<monotonic µs> <wall clock µs>" when the frame's update began.
// The longest gap between two lines is the longest the window stood still. Without the variable
// nothing is added.
//
// Moments the benchmarks measure between go to the same file as lines of three words,
// "<what> <monotonic µs> <wall clock µs>": the backups window asked for ("backups-action") and
// its list first painted with rows ("backups-shown"), and its check of every backup begun
// ("backups-check") and its reply come back to the window ("backups-checked").
#pragma once

#include <gtk/gtk.h>

namespace tarno_vesk {

inline constexpr const char* FRAME_LOG_VARIABLE = "TARNO_VESK_FRAME_LOG";

void log_frames_when_asked(GtkWidget* window);

// With the frame log asked for: a line for the moment `what` now, or once the window of
// `widget` (realized) has painted its next frame, which shows what was changed before it.
void log_moment(const char* what);
void log_next_paint(GtkWidget* widget, const char* what);

}  // namespace tarno_vesk
