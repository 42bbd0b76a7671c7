// Looks at the engine and toolkit installed here without the program's workarounds, and says,
// one line each, whether each behaviour a workaround in engine_quirks.cpp is there for still
// shows: "<behaviour>\t<yes|no>". engine_quirks_test.cpp reads it.
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <cstdio>
#include <string>

#include "glib/gobject_ptr.hpp"
#include "webview/engine_quirks.hpp"

namespace {

using namespace tarno_vesk;

void report(const char* behaviour, bool shows) {
    std::printf("%s\t%s\n", behaviour, shows ? "yes" : "no");
    std::fflush(stdout);
}

// The web view attaches a pinch gesture that zooms the page, which no setting turns off.
bool pinch_gesture_zooms(WebKitWebView* web_view) {
    GObjectPtr<GListModel> controllers(gtk_widget_observe_controllers(GTK_WIDGET(web_view)));
    for (guint i = 0; i < g_list_model_get_n_items(controllers.get()); ++i) {
        GObjectPtr<GObject> controller(G_OBJECT(g_list_model_get_item(controllers.get(), i)));
        if (GTK_IS_GESTURE_ZOOM(controller.get()) &&
            gtk_event_controller_get_propagation_phase(GTK_EVENT_CONTROLLER(controller.get())) !=
                GTK_PHASE_NONE) {
            return true;
        }
    }
    return false;
}

// A string with a lone surrogate comes out of the engine's conversion cut short.
bool conversion_stops_at_lone_surrogate() {
    auto context = adopt(jsc_context_new());
    GObjectPtr<JSCValue> text(jsc_context_evaluate(context.get(), "'a\\uD800b'", -1));
    GBytesPtr bytes(jsc_value_to_string_as_bytes(text.get()));
    gsize size = 0;
    g_bytes_get_data(bytes.get(), &size);
    return size < 5;  // "a", U+FFFD (three bytes), "b"
}

struct Load {
    GMainLoop* loop = nullptr;
    bool failed = false;
    std::string committed;
};

// A load of a port the engine refuses ends as an empty page, with no failure.
bool refused_port_ends_blank(WebKitWebView* web_view) {
    Load load;
    load.loop = g_main_loop_new(nullptr, FALSE);
    auto on_changed = +[](WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
        auto& load = *static_cast<Load*>(data);
        if (event == WEBKIT_LOAD_COMMITTED) load.committed = webkit_web_view_get_uri(view);
        if (event == WEBKIT_LOAD_FINISHED) g_main_loop_quit(load.loop);
    };
    auto on_failed = +[](WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer data) {
        static_cast<Load*>(data)->failed = true;
        return FALSE;
    };
    g_signal_connect(web_view, "load-changed", G_CALLBACK(on_changed), &load);
    g_signal_connect(web_view, "load-failed", G_CALLBACK(on_failed), &load);
    g_timeout_add_seconds(
        20,
        [](gpointer loop) {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        },
        load.loop);
    webkit_web_view_load_uri(web_view, "http://127.0.0.1:9/");
    g_main_loop_run(load.loop);
    g_main_loop_unref(load.loop);
    return !load.failed && load.committed == "about:blank";
}

}  // namespace

int main() {
    if (!gtk_init_check()) {
        std::fprintf(stderr, "cannot open display\n");
        return 2;
    }
    std::printf("versions\tGTK %u.%u, WebKitGTK %u.%u\n", gtk_get_major_version(),
                gtk_get_minor_version(), webkit_get_major_version(), webkit_get_minor_version());
    auto* web_view = WEBKIT_WEB_VIEW(webkit_web_view_new());
    g_object_ref_sink(web_view);
    GtkWidget* window = gtk_window_new();
    gtk_window_set_child(GTK_WINDOW(window), GTK_WIDGET(web_view));
    gtk_window_present(GTK_WINDOW(window));
    report("pinch-gesture-zooms", pinch_gesture_zooms(web_view));
    report("conversion-stops-at-lone-surrogate", conversion_stops_at_lone_surrogate());
    report("refused-port-ends-blank", refused_port_ends_blank(web_view));
    report("refused-port-ends-blank-expected", engine_shows_refused_port_blank());
    gtk_window_destroy(GTK_WINDOW(window));
    g_object_unref(web_view);
    return 0;
}
