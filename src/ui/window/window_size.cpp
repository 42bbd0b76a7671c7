#include "window/window_size.hpp"

#ifdef GDK_WINDOWING_X11
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/x11/gdkx.h>
#endif

#include <algorithm>
#include <optional>
#include <vector>

#include "glib/gobject_ptr.hpp"
#include "shell/file_work.hpp"
#include "shell/window_state.hpp"

namespace tarno_vesk {
namespace {

constexpr const char* KEPT_KEY = "tarno-vesk-window-state";

// Where the window's state is kept, the file work that writes it there, and what was written
// last (or read at the start).
struct Keeping {
    std::string folder;
    FileWork* work = nullptr;
    std::optional<WindowState> written;
    SourceId settle;  // a resize still going on
};

// A resize comes as a stream of sizes while the user drags; the size is kept once it rests.
constexpr guint SETTLE_MS = 500;

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
};

Rect intersection(const Rect& a, const Rect& b) {
    const int left = std::max(a.x, b.x);
    const int top = std::max(a.y, b.y);
    const int right = std::min(a.x + a.width, b.x + b.width);
    const int bottom = std::min(a.y + a.height, b.y + b.height);
    return {left, top, std::max(0, right - left), std::max(0, bottom - top)};
}

#ifdef GDK_WINDOWING_X11
// The work area the window manager announces (_NET_WORKAREA, for the current desktop), in
// logical pixels. GDK 4.8 reports only the monitors' whole geometry on X11.
std::optional<Rect> x11_work_area(GdkDisplay* display, int scale) {
    if (!GDK_IS_X11_DISPLAY(display)) return std::nullopt;
    Display* x = gdk_x11_display_get_xdisplay(display);
    Window root = DefaultRootWindow(x);
    auto cardinals = [&](const char* name) -> std::vector<long> {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::vector<long> values;
        // Without a window manager the atom may not exist at all; asking for a property of
        // atom None is an X error, and an untrapped X error ends the program.
        Atom atom = XInternAtom(x, name, True);
        if (atom == None) return values;
        gdk_x11_display_error_trap_push(display);
        if (XGetWindowProperty(x, root, atom, 0, 1024, False, XA_CARDINAL, &type, &format, &count,
                               &after, &data) == Success &&
            type == XA_CARDINAL && format == 32 && data != nullptr) {
            auto* longs = reinterpret_cast<long*>(data);
            values.assign(longs, longs + count);
        }
        gdk_x11_display_error_trap_pop_ignored(display);
        if (data != nullptr) XFree(data);
        return values;
    };
    std::vector<long> areas = cardinals("_NET_WORKAREA");
    std::vector<long> desktop = cardinals("_NET_CURRENT_DESKTOP");
    size_t index = desktop.empty() ? 0 : static_cast<size_t>(std::max(0L, desktop[0]));
    if (areas.size() < 4 * (index + 1)) index = 0;
    if (areas.size() < 4) return std::nullopt;
    const long* area = areas.data() + 4 * index;
    scale = std::max(scale, 1);
    return Rect{static_cast<int>(area[0] / scale), static_cast<int>(area[1] / scale),
                static_cast<int>(area[2] / scale), static_cast<int>(area[3] / scale)};
}
#endif

// The part of `monitor` that windows may fill.
WorkArea work_area_of(GdkMonitor* monitor) {
    GdkRectangle geometry;
    gdk_monitor_get_geometry(monitor, &geometry);
    Rect area{geometry.x, geometry.y, geometry.width, geometry.height};
#ifdef GDK_WINDOWING_X11
    if (auto work = x11_work_area(gdk_monitor_get_display(monitor),
                                  gdk_monitor_get_scale_factor(monitor))) {
        Rect inside = intersection(area, *work);
        if (inside.width > 0 && inside.height > 0) area = inside;
    }
#endif
    return {area.width, area.height};
}

// The screen a new window opens on, as far as can be known before it is shown: the first.
std::optional<WorkArea> first_work_area(GtkWindow* window) {
    GListModel* monitors = gdk_display_get_monitors(gtk_widget_get_display(GTK_WIDGET(window)));
    auto* monitor = static_cast<GdkMonitor*>(g_list_model_get_item(monitors, 0));
    if (monitor == nullptr) return std::nullopt;
    WorkArea area = work_area_of(monitor);
    g_object_unref(monitor);
    return area;
}

void set_smallest_size(GtkWidget* content, const WindowFit& fit) {
    gtk_widget_set_size_request(content, fit.min_width, fit.min_height);
}

// The window has come onto a screen (at first, or moved there): its smallest size fits it.
void on_enter_monitor(GdkSurface*, GdkMonitor* monitor, gpointer content) {
    set_smallest_size(GTK_WIDGET(content), smallest_size(work_area_of(monitor)));
}

void on_realize(GtkWidget* window, gpointer content) {
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
    g_signal_connect_object(surface, "enter-monitor", G_CALLBACK(on_enter_monitor),
                            G_OBJECT(content), GConnectFlags(0));
}

Keeping& keeping_of(GtkWindow* window) {
    return *static_cast<Keeping*>(g_object_get_data(G_OBJECT(window), KEPT_KEY));
}

// The state is written behind in the file work whenever the window is maximised, restored or
// resized, and each time it is closed (before anything may keep it open), so that the file says
// what the user last did even when the window's end never comes (a power cut); the file work
// finishes it before the program ends.
void keep_state(GtkWindow* window) {
    Keeping* kept = &keeping_of(window);
    kept->settle.reset();
    WindowState state;
    gtk_window_get_default_size(window, &state.width, &state.height);
    state.maximized = gtk_window_is_maximized(window);
    if (state.width < TINY || state.height < TINY || state == kept->written) return;
    kept->written = state;
    kept->work->post([folder = kept->folder, state] { save_window_state(folder, state); });
}

void on_maximized(GObject* window, GParamSpec*, gpointer) {
    keep_state(GTK_WINDOW(window));
}

gboolean on_settled(gpointer window) {
    keeping_of(GTK_WINDOW(window)).settle.forget();
    keep_state(GTK_WINDOW(window));
    return G_SOURCE_REMOVE;
}

void on_resized(GObject* window, GParamSpec*, gpointer) {
    keeping_of(GTK_WINDOW(window)).settle.reset(g_timeout_add(SETTLE_MS, on_settled, window));
}

gboolean on_close_request(GtkWindow* window, gpointer) {
    keep_state(window);
    return FALSE;
}

}  // namespace

void remember_window_size(MainWindow& main, const std::string& folder, FileWork& work) {
    std::optional<WindowState> saved = load_window_state(folder);
    WindowFit fit = fit_window(saved, first_work_area(main.window));
    gtk_window_set_default_size(main.window, fit.width, fit.height);
    set_smallest_size(GTK_WIDGET(main.content), fit);
    if (fit.maximized) gtk_window_maximize(main.window);

    g_object_set_data_full(G_OBJECT(main.window), KEPT_KEY, new Keeping{folder, &work, saved, {}},
                           [](gpointer kept) { delete static_cast<Keeping*>(kept); });
    g_signal_connect(main.window, "close-request", G_CALLBACK(on_close_request), nullptr);
    g_signal_connect(main.window, "notify::maximized", G_CALLBACK(on_maximized), nullptr);
    g_signal_connect(main.window, "notify::default-width", G_CALLBACK(on_resized), nullptr);
    g_signal_connect(main.window, "notify::default-height", G_CALLBACK(on_resized), nullptr);
    g_signal_connect(main.window, "realize", G_CALLBACK(on_realize), main.content);
}

}  // namespace tarno_vesk
