#include "webview/engine_quirks.hpp"

#include <adwaita.h>
#include <glib/gstdio.h>

#include <cstdint>
#include <string>

#include "platform/environment.hpp"
#include "platform/gpu.hpp"
#include "shell/download_rules.hpp"
#include "text/unicode.hpp"
#include "window/accessible_name.hpp"
#include "window/main_window.hpp"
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

// Without a compositor (a plain X session, Xvfb) GTK 4.8 and 4.18 give a popover an opaque
// surface, and the room it keeps for libadwaita's wide menu shadows shows as a black frame
// around every menu, its rounded corners as black corners; so around the engine's own pop-ups
// (select lists, datalist suggestions, validation bubbles), which are popovers too. There they
// all go without shadows and with square corners (style.css, "no-compositor").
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

constexpr const char* MENU_WATCHED_KEY = "tarno-vesk-menu-anchored";

// Whether an entry can act now (Back with nowhere to go, Cut with nothing selected) and whether a
// toggle is on (a muted video's Mute) only the engine's own item knows: an item made anew from a
// stock action is enabled and unchecked. WebKitGTK 2.50 gives the new item a GSimpleAction that
// takes the engine's state; WebKitGTK 2.54 gives it a WebKitContextMenuGAction, which is enabled
// for good. So an entry that cannot act is an inert one of our own, disabled whatever the engine's
// action class, and a toggle's state is passed on through the GAction interface.
WebKitContextMenuItem* unusable_item(GAction* engine, const char* label) {
    std::string name = std::string("unusable-") + g_action_get_name(engine);
    auto action = adopt(g_simple_action_new(name.c_str(), nullptr));
    g_simple_action_set_enabled(action.get(), FALSE);
    return webkit_context_menu_item_new_from_gaction(G_ACTION(action.get()), label, nullptr);
}

void copy_toggle_state(GAction* engine, WebKitContextMenuItem* ours) {
    GAction* target = webkit_context_menu_item_get_gaction(ours);
    const GVariantType* type = g_action_get_state_type(engine);
    const GVariantType* target_type = target ? g_action_get_state_type(target) : nullptr;
    if (type == nullptr || target_type == nullptr || !g_variant_type_equal(type, target_type)) {
        return;
    }
    GVariant* state = g_action_get_state(engine);
    g_action_change_state(target, state);
    g_variant_unref(state);
}

// GTK 4.18 reads the entries of a menu by no name at all: an entry is labelled by its label,
// which screen readers are not shown (4.8 reads each by its text). Each entry is named by its
// text.
void name_menu_entries(GtkWidget* root) {
    if (gtk_get_major_version() == 4 && gtk_get_minor_version() < 18) return;
    for (GtkWidget* child = gtk_widget_get_first_child(root); child != nullptr;
         child = gtk_widget_get_next_sibling(child)) {
        name_menu_entries(child);
    }
    if (g_strcmp0(G_OBJECT_TYPE_NAME(root), "GtkModelButton") != 0) return;
    char* raw = nullptr;
    g_object_get(root, "text", &raw, nullptr);
    GCharPtr text(raw);
    if (text && text.get()[0] != '\0') set_accessible_name(root, text.get());
}

// The menu's right edge goes to the pointer, so that it opens towards the text and stays inside
// the window. WebKitGTK (2.50.6, 2.54.3) anchors its left edge there (halign start). GTK places a
// popover by its halign, and GTK 4.18 mirrors that halign when the popover itself is right to
// left, where GTK 4.8 takes it as it is. So the popover stays left to right and aligned at its
// end, which is its right edge with either, and only what it holds is laid out right to left.
void on_menu_model_set(GtkWidget* popover, GParamSpec*, gpointer) {
    name_menu_entries(popover);
    set_right_to_left(popover);
    gtk_widget_set_direction(popover, GTK_TEXT_DIR_LTR);
    gtk_widget_set_halign(popover, GTK_ALIGN_END);
}

}  // namespace

// GTK 4.8 and WebKitGTK 2.50 draw through OpenGL even where there is no GPU, and Mesa's
// software OpenGL (llvmpipe) then costs about 100 MiB and half a second at every start.
// Without a GPU render node both draw with the processor directly instead; with one, the GPU
// path stays. GTK also sets up OpenGL when it opens the display, even to draw with cairo (seen
// with 4.8 and 4.18; Mesa's driver and LLVM loaded for nothing, about 60 ms of every start):
// without a GPU that is turned off too, in the way the GTK at hand reads it, and WebKit then
// says on standard error that it draws without hardware acceleration, as it does there anyway.
// A GSK_RENDERER, GDK_DEBUG or GDK_DISABLE the user has set is left alone.
//
// WebKitGTK 2.42 and later hand the page's frames to the window as DMA-BUF buffers, and where
// the GPU drawing them is run by NVIDIA's proprietary driver (kernel driver "nvidia"; nouveau
// is fine) the window stays blank (seen with 2.42 to 2.50). There the engine is told to use
// its older path, unless the user has set WEBKIT_DISABLE_DMABUF_RENDERER either way.
bool choose_rendering() {
    if (!platform::has_gpu_render_node()) {
        g_setenv("GSK_RENDERER", "cairo", FALSE);
        // GTK 4.8 to 4.14 read a debug key for it (seen with 4.8); GTK 4.16 and later have no
        // such key and read GDK_DISABLE instead (seen with 4.18).
        if (gtk_get_major_version() == 4 && gtk_get_minor_version() < 16) {
            g_setenv("GDK_DEBUG", "gl-disable", FALSE);
        } else {
            g_setenv("GDK_DISABLE", "gl", FALSE);
        }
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
namespace {

// The Latin letter on the physical key of `event` in any layout group, or 0.
guint latin_letter_of(GdkEvent* event) {
    GdkKeymapKey* keys = nullptr;
    guint* keyvals = nullptr;
    int count = 0;
    guint letter = 0;
    if (gdk_display_map_keycode(gdk_event_get_display(event), gdk_key_event_get_keycode(event),
                                &keys, &keyvals, &count)) {
        for (int i = 0; i < count && letter == 0; ++i) {
            const guint lower = gdk_keyval_to_lower(keyvals[i]);
            if (lower >= GDK_KEY_a && lower <= GDK_KEY_z) letter = lower;
        }
    }
    g_free(keys);
    g_free(keyvals);
    return letter;
}

// WebKitGTK 2.50.6 finds Ctrl+C, V, X and A on the physical keys whatever the layout, but
// undo and redo only by the letter the active layout gives: with the Persian layout first,
// Ctrl+Z (ظ) does nothing in a field. They are done here on the physical key instead.
gboolean on_undo_key(GtkEventControllerKey* controller, guint keyval, guint, GdkModifierType state,
                     gpointer web_view) {
    if ((state & GDK_CONTROL_MASK) == 0 || (state & GDK_ALT_MASK) != 0) return FALSE;
    const guint lower = gdk_keyval_to_lower(keyval);
    if (lower >= GDK_KEY_a && lower <= GDK_KEY_z) return FALSE;  // a Latin layout: the engine's
    GdkEvent* event = gtk_event_controller_get_current_event(GTK_EVENT_CONTROLLER(controller));
    const guint letter = event != nullptr ? latin_letter_of(event) : 0;
    const bool shift = (state & GDK_SHIFT_MASK) != 0;
    const char* command = letter == GDK_KEY_z
                              ? (shift ? WEBKIT_EDITING_COMMAND_REDO : WEBKIT_EDITING_COMMAND_UNDO)
                          : letter == GDK_KEY_y && !shift ? WEBKIT_EDITING_COMMAND_REDO
                                                          : nullptr;
    if (command == nullptr) return FALSE;
    webkit_web_view_execute_editing_command(WEBKIT_WEB_VIEW(web_view), command);
    return TRUE;
}

}  // namespace

void apply_web_view_quirks(WebKitWebView* web_view) {
    GtkEventController* keys = gtk_event_controller_key_new();
    gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
    g_signal_connect_object(keys, "key-pressed", G_CALLBACK(on_undo_key), web_view,
                            GConnectFlags(0));
    gtk_widget_add_controller(GTK_WIDGET(web_view), keys);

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
// load failure at all: a blank window that says nothing. 2.54 fails such a load as it should.
bool engine_shows_refused_port_blank() {
    return !webkit_from(54);
}

bool refused_port_shown_blank(std::string_view started, std::string_view committed) {
    return engine_shows_refused_port_blank() && committed == "about:blank" &&
           (started.starts_with("http://") || started.starts_with("https://"));
}

// GTK 4.8 with libadwaita 1.2 reads a button that libadwaita makes around a label (a message
// dialog's responses, a toast's button) by its label twice, «تأیید تأیید», and a toast's close
// button, which shows only an icon, by no name at all. Each such button is named plainly.
// libadwaita 1.7 names them as it should.
void name_buttons_plainly(GtkWidget* root) {
    if (adw_get_major_version() > 1 || adw_get_minor_version() >= 7) return;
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
        set_accessible_name(root, name);
    }
}

// GTK 4.8 drops a close request for a window while a modal dialog of its window group holds the
// grab, yet the main window must close at once, dialog or not. So the dialog has a window group
// of its own; the window manager still keeps it above the main window as a modal dialog.
void let_main_window_close_under(GtkWindow* dialog) {
    auto group = adopt(gtk_window_group_new());
    gtk_window_group_add_window(group.get(), dialog);
}

// Since the fix of CVE-2025-13947, WebKitGTK (2.50.x; 2.54 still) hands a page no files of a
// drop at all: dataTransfer.files is empty, and a shop's backup dropped on the application's
// drop zone never arrives. The program hands them over itself (dropped_files.cpp), for drops
// from other programs only, which a page cannot fake.
bool engine_gives_pages_dropped_files() {
    return !webkit_from(50);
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

WebKitContextMenuItem* relabelled_context_menu_item(WebKitContextMenuItem* item,
                                                    WebKitContextMenuAction action,
                                                    const char* label) {
    GAction* engine = webkit_context_menu_item_get_gaction(item);
    if (engine != nullptr && !g_action_get_enabled(engine)) return unusable_item(engine, label);
    WebKitContextMenuItem* ours =
        webkit_context_menu_item_new_from_stock_action_with_label(action, label);
    if (engine != nullptr) copy_toggle_state(engine, ours);
    return ours;
}

// WebKitGTK 2.50.6 shows the menu as a GtkPopoverMenu it makes below the web view before this
// signal and fills once the signal returns; its entries are laid out right to left once they
// are made. A Persian session would do that by itself, any other session would not.
void anchor_context_menu_toward_text(WebKitWebView* web_view) {
    for (GtkWidget* child = gtk_widget_get_first_child(GTK_WIDGET(web_view)); child != nullptr;
         child = gtk_widget_get_next_sibling(child)) {
        if (!GTK_IS_POPOVER_MENU(child) || g_object_get_data(G_OBJECT(child), MENU_WATCHED_KEY)) {
            continue;
        }
        g_object_set_data(G_OBJECT(child), MENU_WATCHED_KEY, GINT_TO_POINTER(1));
        g_signal_connect(child, "notify::menu-model", G_CALLBACK(on_menu_model_set), nullptr);
    }
}

}  // namespace tarno_vesk
