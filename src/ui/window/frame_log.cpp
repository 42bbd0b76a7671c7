#include "window/frame_log.hpp"

#include <cstdio>

namespace tarno_vesk {
namespace {

// A tick callback keeps the frame clock running, so a frame is due on every refresh and a gap
// between two of them is time the main loop did not draw.
gboolean on_tick(GtkWidget*, GdkFrameClock*, gpointer data) {
    std::fprintf(static_cast<std::FILE*>(data), "%" G_GINT64_FORMAT " %" G_GINT64_FORMAT "\n",
                 g_get_monotonic_time(), g_get_real_time());
    std::fflush(static_cast<std::FILE*>(data));
    return G_SOURCE_CONTINUE;
}

}  // namespace

void log_frames_when_asked(GtkWidget* window) {
    const char* path = g_getenv(FRAME_LOG_VARIABLE);
    if (path == nullptr || *path == '\0') return;
    std::FILE* file = std::fopen(path, "a");
    if (file == nullptr) {
        std::fprintf(stderr, "%s: cannot open %s\n", FRAME_LOG_VARIABLE, path);
        return;
    }
    gtk_widget_add_tick_callback(window, on_tick, file,
                                 [](gpointer data) { std::fclose(static_cast<std::FILE*>(data)); });
}

}  // namespace tarno_vesk
