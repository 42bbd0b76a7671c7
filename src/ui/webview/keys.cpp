#include "webview/keys.hpp"

#include <string>

#include "webview/find_bar.hpp"
#include "webview/printing.hpp"

namespace tarno_vesk {

extern const std::string_view KEYS_SCRIPT;

namespace {

enum class Action { back, forward, reload, print, find, find_next, find_previous };

struct Key {
    guint keyval;
    GdkModifierType modifiers;
    Action action;
};

constexpr GdkModifierType NONE = GdkModifierType(0);
const Key KEYS[] = {
    {GDK_KEY_Back, NONE, Action::back},
    {GDK_KEY_Forward, NONE, Action::forward},
    {GDK_KEY_r, GDK_CONTROL_MASK, Action::reload},
    {GDK_KEY_p, GDK_CONTROL_MASK, Action::print},
    {GDK_KEY_f, GDK_CONTROL_MASK, Action::find},
    {GDK_KEY_F3, NONE, Action::find_next},
    {GDK_KEY_F3, GDK_SHIFT_MASK, Action::find_previous},
};

void act(WebKitWebView* web_view, Action action) {
    switch (action) {
        case Action::back:
            webkit_web_view_go_back(web_view);
            break;
        case Action::forward:
            webkit_web_view_go_forward(web_view);
            break;
        case Action::reload:
            webkit_web_view_reload(web_view);
            break;
        case Action::print:
            print_page(web_view);
            break;
        case Action::find:
            open_find_bar(web_view);
            break;
        case Action::find_next:
            find_again(web_view, false);
            break;
        case Action::find_previous:
            find_again(web_view, true);
            break;
    }
}

gboolean on_shortcut(GtkWidget*, GVariant* action, gpointer web_view) {
    act(WEBKIT_WEB_VIEW(web_view), static_cast<Action>(g_variant_get_int32(action)));
    return TRUE;
}

// The mouse's back and forward buttons (8 and 9) navigate before the page sees them, as in a
// browser.
void on_button_pressed(GtkGestureClick* gesture, int, double, double, gpointer web_view) {
    guint button = gtk_gesture_single_get_current_button(GTK_GESTURE_SINGLE(gesture));
    if (button != 8 && button != 9) return;
    gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_CLAIMED);
    act(WEBKIT_WEB_VIEW(web_view), button == 8 ? Action::back : Action::forward);
}

}  // namespace

void attach_keys(WebKitWebView* web_view, GtkWindow* window, WebKitUserContentManager* content,
                 const char* world) {
    // WebKitGTK gives a key to the page first and puts it back into the window's queue only
    // when the page left it unhandled, so a controller on the window in the bubble phase sees
    // exactly the keys the page did not keep.
    GtkEventController* shortcuts = gtk_shortcut_controller_new();
    for (const Key& key : KEYS) {
        GtkShortcutAction* action = gtk_callback_action_new(on_shortcut, web_view, nullptr);
        GtkShortcut* shortcut =
            gtk_shortcut_new(gtk_keyval_trigger_new(key.keyval, key.modifiers), action);
        gtk_shortcut_set_arguments(shortcut, g_variant_new_int32(static_cast<int>(key.action)));
        gtk_shortcut_controller_add_shortcut(GTK_SHORTCUT_CONTROLLER(shortcuts), shortcut);
    }
    gtk_widget_add_controller(GTK_WIDGET(window), shortcuts);

    GtkGesture* buttons = gtk_gesture_click_new();
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(buttons), 0);
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(buttons), GTK_PHASE_CAPTURE);
    g_signal_connect(buttons, "pressed", G_CALLBACK(on_button_pressed), web_view);
    gtk_widget_add_controller(GTK_WIDGET(web_view), GTK_EVENT_CONTROLLER(buttons));

    std::string source(KEYS_SCRIPT);
    WebKitUserScript* script = webkit_user_script_new_for_world(
        source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
}

}  // namespace tarno_vesk
