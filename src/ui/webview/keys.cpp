#include "webview/keys.hpp"

#include <string>

#include "shell/key_positions.hpp"
#include "webview/channel.hpp"
#include "webview/page.hpp"

namespace tarno_vesk {

extern const std::string_view KEYS_SCRIPT;

namespace {

struct Key {
    guint keyval;
    GdkModifierType modifiers;
    const char* action;
};

constexpr GdkModifierType NONE = GdkModifierType(0);
const Key KEYS[] = {
    {GDK_KEY_Back, NONE, "win.back"},
    {GDK_KEY_Forward, NONE, "win.forward"},
    {GDK_KEY_r, GDK_CONTROL_MASK, "win.reload"},
    {GDK_KEY_p, GDK_CONTROL_MASK, "win.print"},
    {GDK_KEY_p, GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK), "win.print-dialog"},
    {GDK_KEY_f, GDK_CONTROL_MASK, "win.find"},
    {GDK_KEY_F3, NONE, "win.find-next"},
    {GDK_KEY_F3, GDK_SHIFT_MASK, "win.find-previous"},
    {GDK_KEY_j, GDK_CONTROL_MASK, "win.downloads"},
    {GDK_KEY_b, GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK), "win.backups"},
};

// The mouse's back and forward buttons (8 and 9) navigate before the page sees them, as in a
// browser.
void on_button_pressed(GtkGestureClick* gesture, int, double, double, gpointer page) {
    guint button = gtk_gesture_single_get_current_button(GTK_GESTURE_SINGLE(gesture));
    if (button != 8 && button != 9) return;
    gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_CLAIMED);
    gtk_widget_activate_action(GTK_WIDGET(static_cast<Page*>(page)->web_view),
                               button == 8 ? "win.back" : "win.forward", nullptr);
}

// A key that no shortcut took, with Ctrl: where the layout gives the key no Latin letter (the
// Persian layout alone), the letter its place has on a US keyboard stands in, as in browsers.
gboolean on_key_left(GtkEventControllerKey* controller, guint keyval, guint keycode,
                     GdkModifierType state, gpointer) {
    const auto modifiers =
        GdkModifierType(state & (GDK_CONTROL_MASK | GDK_SHIFT_MASK | GDK_ALT_MASK));
    if ((modifiers & GDK_CONTROL_MASK) == 0) return FALSE;
    const gunichar typed = gdk_keyval_to_unicode(keyval);
    if (typed != 0 && typed < 0x80) return FALSE;  // a Latin layout's key: the shortcuts had it
    const auto letter = latin_letter_at(keycode);
    if (!letter) return FALSE;
    const guint stand_in = gdk_unicode_to_keyval(static_cast<gunichar>(*letter));
    for (const Key& key : KEYS) {
        if (key.keyval == stand_in && key.modifiers == modifiers) {
            GtkWidget* window = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(controller));
            return gtk_widget_activate_action(window, key.action, nullptr);
        }
    }
    return FALSE;
}

}  // namespace

void attach_window_keys(GtkWindow* window) {
    // WebKitGTK gives a key to the page first and puts it back into the window's queue only
    // when the page left it unhandled, so a controller on the window in the bubble phase sees
    // exactly the keys the page did not keep.
    GtkEventController* shortcuts = gtk_shortcut_controller_new();
    for (const Key& key : KEYS) {
        gtk_shortcut_controller_add_shortcut(
            GTK_SHORTCUT_CONTROLLER(shortcuts),
            gtk_shortcut_new(gtk_keyval_trigger_new(key.keyval, key.modifiers),
                             gtk_named_action_new(key.action)));
    }
    gtk_widget_add_controller(GTK_WIDGET(window), shortcuts);
    // After the shortcuts, so it hears only what none of them took.
    GtkEventController* by_place = gtk_event_controller_key_new();
    g_signal_connect(by_place, "key-pressed", G_CALLBACK(on_key_left), nullptr);
    gtk_widget_add_controller(GTK_WIDGET(window), by_place);
}

void attach_keys(Page& page, WebKitUserContentManager* content) {
    GtkGesture* buttons = gtk_gesture_click_new();
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(buttons), 0);
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(buttons), GTK_PHASE_CAPTURE);
    gtk_widget_add_controller(GTK_WIDGET(page.web_view), GTK_EVENT_CONTROLLER(buttons));
    page_connect(page, buttons, "pressed", G_CALLBACK(on_button_pressed));

    std::string source(KEYS_SCRIPT);
    WebKitUserScript* script = webkit_user_script_new_for_world(
        source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, PROGRAM_SCRIPT_WORLD, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
}

}  // namespace tarno_vesk
