#include "shell/main_window.hpp"

#include <adwaita.h>

#include <string>

#include "webview/gobject_ptr.hpp"

namespace tarno_vesk {

extern const std::string_view MAIN_WINDOW_CSS;

namespace {

// The look of the program's own widgets, for the whole display.
void load_style(GtkWindow* window) {
    auto provider = adopt(gtk_css_provider_new());
    std::string css(MAIN_WINDOW_CSS);
    gtk_css_provider_load_from_data(provider.get(), css.c_str(), static_cast<gssize>(css.size()));
    gtk_style_context_add_provider_for_display(gtk_widget_get_display(GTK_WIDGET(window)),
                                               GTK_STYLE_PROVIDER(provider.get()),
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    gtk_widget_add_css_class(GTK_WIDGET(window), "tarno-vesk");
}

// GTK binds Ctrl+Shift+I and Ctrl+Shift+D on every window to its interactive inspector
// (GTK 4.8: a prompt appears even when the inspector is disabled in the user's settings).
// The program offers no developer tools, so both are taken before anything else sees them.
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

void follow_compositing(GtkWindow* window) {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
    on_compositing_changed(display, nullptr, window);
    g_signal_connect_object(display, "notify::composited", G_CALLBACK(on_compositing_changed),
                            window, GConnectFlags(0));
}

}  // namespace

bool open_display(std::string& error) {
    if (gtk_init_check()) {
        // The program's dialogs are libadwaita's; its style applies from here on.
        adw_init();
        return true;
    }
    const char* display = g_getenv("DISPLAY");
    const char* wayland = g_getenv("WAYLAND_DISPLAY");
    error = "cannot open display";
    if (wayland != nullptr) error += std::string(" (WAYLAND_DISPLAY=") + wayland + ")";
    if (display != nullptr) error += std::string(" (DISPLAY=") + display + ")";
    return false;
}

MainWindow build_main_window(GtkApplication* app) {
    MainWindow main;
    main.window = GTK_WINDOW(gtk_application_window_new(app));
    gtk_window_set_title(main.window, WINDOW_TITLE);
    gtk_window_set_default_size(main.window, WINDOW_WIDTH, WINDOW_HEIGHT);
    // The frame stays left to right in a Persian session too; the pages set their own direction.
    gtk_widget_set_direction(GTK_WIDGET(main.window), GTK_TEXT_DIR_LTR);
    swallow_inspector_shortcuts(main.window);
    load_style(main.window);
    follow_compositing(main.window);

    // The window cannot become smaller than what its child asks for.
    main.content = GTK_BOX(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0));
    gtk_widget_set_size_request(GTK_WIDGET(main.content), WINDOW_MIN_WIDTH, WINDOW_MIN_HEIGHT);
    gtk_window_set_child(main.window, GTK_WIDGET(main.content));

    // Closing the window is the one way out: the application then has no window left and
    // its loop returns 0. Nothing is asked and nothing is saved.
    gtk_window_present(main.window);
    return main;
}

void set_right_to_left(GtkWidget* widget) {
    gtk_widget_set_direction(widget, GTK_TEXT_DIR_RTL);
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child != nullptr;
         child = gtk_widget_get_next_sibling(child)) {
        set_right_to_left(child);
    }
}

}  // namespace tarno_vesk
