#include "webview/engine_quirks.hpp"

#include <glib/gstdio.h>

#include <cstdint>
#include <string>

#include "platform/environment.hpp"
#include "platform/gpu.hpp"
#include "shell/download_rules.hpp"
#include "text/unicode.hpp"
#include "window/words.hpp"

namespace tarno_vesk {
namespace {

bool webkit_from(guint minor) {
    return webkit_get_major_version() > 2 ||
           (webkit_get_major_version() == 2 && webkit_get_minor_version() >= minor);
}

// GTK binds Ctrl+Shift+I and Ctrl+Shift+D on every window to its interactive inspector (GTK 4.8
// shows a prompt even when the inspector is disabled in the user's settings; 4.18 still binds
// them). The program offers no developer tools, so both are taken before anything sees them.
void swallow_inspector_shortcuts(GtkWindow* window) {
    GtkEventController* controller = gtk_shortcut_controller_new();
    gtk_event_controller_set_propagation_phase(controller, GTK_PHASE_CAPTURE);
    for (guint key : {GDK_KEY_I, GDK_KEY_D}) {
        GtkShortcutTrigger* trigger =
            gtk_keyval_trigger_new(key, GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK));
        // Handled, and so stopped here (a "nothing" action would let the key through).
        GtkShortcutAction* swallow = gtk_callback_action_new(
            [](GtkWidget*, GVariant*, gpointer) -> gboolean { return TRUE; }, nullptr, nullptr);
        gtk_shortcut_controller_add_shortcut(GTK_SHORTCUT_CONTROLLER(controller),
                                             gtk_shortcut_new(trigger, swallow));
    }
    gtk_widget_add_controller(GTK_WIDGET(window), controller);
}

// A GTK 4 widget does not take its parent's direction: each one inside is set.
void set_direction_throughout(GtkWidget* widget, GtkTextDirection direction) {
    gtk_widget_set_direction(widget, direction);
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child != nullptr;
         child = gtk_widget_get_next_sibling(child)) {
        set_direction_throughout(child, direction);
    }
}

// The title bar, when GTK made one: GtkWindow marks it with the "titlebar" style class.
void set_frame_left_to_right(GtkWidget* window) {
    for (GtkWidget* child = gtk_widget_get_first_child(window); child != nullptr;
         child = gtk_widget_get_next_sibling(child)) {
        if (gtk_widget_has_css_class(child, "titlebar")) {
            set_direction_throughout(child, GTK_TEXT_DIR_LTR);
        }
    }
}

// Where GTK draws the window frame itself (on Wayland, or with GTK_CSD=1 under a compositing
// X11 window manager), GtkWindow makes a GtkHeaderBar as its title bar when it is realized.
// A widget's direction is not inherited, so in a right-to-left session that bar is mirrored
// whatever the window's own direction: the close button on the left (GTK 4.8). Each of its
// widgets is set left to right once it exists, and again when the window buttons are rebuilt
// for a new button layout. Where the window manager draws the frame there is no such bar.
void keep_frame_left_to_right(GtkWindow* window) {
    gtk_widget_set_direction(GTK_WIDGET(window), GTK_TEXT_DIR_LTR);
    auto on_realize = [](GtkWidget* realized, gpointer) { set_frame_left_to_right(realized); };
    g_signal_connect_after(window, "realize", G_CALLBACK(+on_realize), nullptr);
    // Swapped: the window comes first; the connection ends with the window.
    auto on_layout = [](GtkWidget* shown, GParamSpec*, gpointer) {
        set_frame_left_to_right(shown);
    };
    g_signal_connect_object(gtk_widget_get_settings(GTK_WIDGET(window)),
                            "notify::gtk-decoration-layout", G_CALLBACK(+on_layout), window,
                            GConnectFlags(G_CONNECT_SWAPPED | G_CONNECT_AFTER));
}

// Without a compositor (a plain X session, Xvfb) GTK 4.8 gives a popover an opaque surface, and
// the room it keeps for libadwaita's wide menu shadows shows as a black frame around every
// menu. There menus go without shadows (style.css, "no-compositor").
void on_compositing_changed(GdkDisplay* display, GParamSpec*, gpointer window) {
    if (gdk_display_is_composited(display)) {
        gtk_widget_remove_css_class(GTK_WIDGET(window), "no-compositor");
    } else {
        gtk_widget_add_css_class(GTK_WIDGET(window), "no-compositor");
    }
}

void draw_menus_without_compositor(GtkWindow* window) {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
    on_compositing_changed(display, nullptr, window);
    g_signal_connect_object(display, "notify::composited", G_CALLBACK(on_compositing_changed),
                            window, GConnectFlags(0));
}

}  // namespace

// GTK 4.8 and WebKitGTK 2.50 draw through OpenGL even where there is no GPU, and Mesa's
// software OpenGL (llvmpipe) then costs about 100 MiB and half a second at every start.
// Without a GPU render node both draw with the processor directly instead; with one, the GPU
// path stays. A GSK_RENDERER the user has chosen is left alone.
//
// WebKitGTK 2.42 and later hand the page's frames to the window as DMA-BUF buffers, and where
// the GPU drawing them is run by NVIDIA's proprietary driver (kernel driver "nvidia"; nouveau
// is fine) the window stays blank (seen with 2.42 to 2.50). There the engine is told to use
// its older path, unless the user has set WEBKIT_DISABLE_DMABUF_RENDERER either way.
bool choose_rendering() {
    if (!platform::has_gpu_render_node()) {
        g_setenv("GSK_RENDERER", "cairo", FALSE);
        return false;
    }
    const bool prime_offload = platform::read_env("__NV_PRIME_RENDER_OFFLOAD").text == "1";
    if (webkit_from(42) && platform::nvidia_driver_renders("/sys/class/drm", prime_offload)) {
        g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
    }
    return true;
}

void apply_window_quirks(GtkWindow* window) {
    swallow_inspector_shortcuts(window);
    keep_frame_left_to_right(window);
    draw_menus_without_compositor(window);
}

// WebKitGTK 2.50 attaches a GtkGestureZoom to the view for pinch zoom, which no setting turns
// off; the page must not zoom, so the gesture is taken out of event handling.
void apply_web_view_quirks(WebKitWebView* web_view) {
    GObjectPtr<GListModel> controllers(gtk_widget_observe_controllers(GTK_WIDGET(web_view)));
    for (guint i = 0; i < g_list_model_get_n_items(controllers.get()); ++i) {
        GObjectPtr<GObject> controller(G_OBJECT(g_list_model_get_item(controllers.get(), i)));
        if (GTK_IS_GESTURE_ZOOM(controller.get())) {
            gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(controller.get()),
                                                       GTK_PHASE_NONE);
        }
    }
}

// WebKitGTK 2.50.6 converts a string only up to its first lone UTF-16 surrogate
// (JSStringGetUTF8CString); a text that came out short is converted again after
// toWellFormed(), which turns each lone surrogate into U+FFFD and changes nothing else. The
// check costs a count over the bytes.
GBytesPtr text_bytes(JSCValue* text) {
    GBytesPtr bytes(jsc_value_to_string_as_bytes(text));
    GObjectPtr<JSCValue> length(jsc_value_object_get_property(text, "length"));
    if (bytes) {
        gsize size = 0;
        auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
        if (static_cast<double>(utf16_length(std::string_view(data ? data : "", size))) ==
            jsc_value_to_double(length.get())) {
            return bytes;
        }
    }
    GObjectPtr<JSCValue> repaired(
        jsc_value_object_invoke_method(text, "toWellFormed", G_TYPE_NONE));
    if (!repaired || !jsc_value_is_string(repaired.get())) return nullptr;
    return GBytesPtr(jsc_value_to_string_as_bytes(repaired.get()));
}

// WebKitGTK 2.50 turns a load of a port it refuses (1, 9, 25, ...) into about:blank with no
// load failure at all: a blank window that says nothing.
bool refused_port_shown_blank(std::string_view started, std::string_view committed) {
    return committed == "about:blank" &&
           (started.starts_with("http://") || started.starts_with("https://"));
}

// GTK 4.8 with libadwaita 1.2 reads a button that libadwaita makes around a label (a message
// dialog's responses, a toast's button) by its label twice, «تأیید تأیید», and a toast's close
// button, which shows only an icon, by no name at all. Each such button is named plainly.
void name_buttons_plainly(GtkWidget* root) {
    for (GtkWidget* child = gtk_widget_get_first_child(root); child != nullptr;
         child = gtk_widget_get_next_sibling(child)) {
        name_buttons_plainly(child);
    }
    if (!GTK_IS_BUTTON(root)) return;
    const char* label = gtk_button_get_label(GTK_BUTTON(root));
    const char* icon = gtk_button_get_icon_name(GTK_BUTTON(root));
    const char* name = label != nullptr && label[0] != '\0'            ? label
                       : g_strcmp0(icon, "window-close-symbolic") == 0 ? CLOSE_WORD
                                                                       : nullptr;
    if (name != nullptr) {
        // What a button is labelled by names it before its own label does.
        gtk_accessible_reset_relation(GTK_ACCESSIBLE(root), GTK_ACCESSIBLE_RELATION_LABELLED_BY);
        gtk_accessible_update_property(GTK_ACCESSIBLE(root), GTK_ACCESSIBLE_PROPERTY_LABEL, name,
                                       -1);
    }
}

// GTK 4.8 drops a close request for a window while a modal dialog of its window group holds the
// grab, yet the main window must close at once, dialog or not. So the dialog has a window group
// of its own; the window manager still keeps it above the main window as a modal dialog.
void let_main_window_close_under(GtkWindow* dialog) {
    auto group = adopt(gtk_window_group_new());
    gtk_window_group_add_window(group.get(), dialog);
}

// WebKitGTK 2.50 reports a body that the server cut short by closing the connection as a
// finished download, not a failed one; the bytes on disk are held against Content-Length.
AnnouncedSize announced_download_size(WebKitDownload* download) {
    WebKitURIResponse* response = webkit_download_get_response(download);
    if (response == nullptr) return {};
    SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
    const char* encoding =
        headers != nullptr ? soup_message_headers_get_one(headers, "Content-Encoding") : nullptr;
    return {webkit_uri_response_get_content_length(response),
            encoding != nullptr && g_ascii_strcasecmp(encoding, "identity") != 0};
}

bool download_cut_short(const AnnouncedSize& announced, const std::string& written) {
    GStatBuf st{};
    std::uint64_t size = g_stat(written.c_str(), &st) == 0 ? std::uint64_t(st.st_size) : 0;
    return !body_complete(announced.length, announced.encoded, size);
}

}  // namespace tarno_vesk
