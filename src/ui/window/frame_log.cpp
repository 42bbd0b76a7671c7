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

void write_moment(const char* path, const char* what) {
    std::FILE* file = std::fopen(path, "a");
    if (file == nullptr) return;
    std::fprintf(file, "%s %" G_GINT64_FORMAT " %" G_GINT64_FORMAT "\n", what,
                 g_get_monotonic_time(), g_get_real_time());
    std::fclose(file);
}

struct NextPaint {
    const char* what;
    GdkFrameClock* clock;  // holds the handler, and with it this
    gulong handler = 0;
};

void on_after_paint(GdkFrameClock*, gpointer data) {
    auto* next = static_cast<NextPaint*>(data);
    log_moment(next->what);
    g_signal_handler_disconnect(next->clock, next->handler);  // frees `next`
}

}  // namespace

void log_moment(const char* what) {
    const char* path = g_getenv(FRAME_LOG_VARIABLE);
    if (path != nullptr && *path != '\0') write_moment(path, what);
}

void log_next_paint(GtkWidget* widget, const char* what) {
    const char* path = g_getenv(FRAME_LOG_VARIABLE);
    GdkFrameClock* clock = gtk_widget_get_frame_clock(widget);
    if (path == nullptr || *path == '\0' || clock == nullptr) return;
    auto* next = new NextPaint{what, clock};
    next->handler = g_signal_connect_data(
        clock, "after-paint", G_CALLBACK(on_after_paint), next,
        [](gpointer data, GClosure*) { delete static_cast<NextPaint*>(data); }, GConnectFlags(0));
}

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
