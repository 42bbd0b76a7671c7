#include "window/main_window.hpp"

#include <glib-unix.h>
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/wayland/gdkwayland.h>
#endif
#include <adwaita.h>

#include <string>

#include "glib/gobject_ptr.hpp"
#include "platform/single_instance.hpp"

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
// for a new button layout. Where the window manager draws the frame there is no such bar, and
// nothing here makes GTK draw one.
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

bool on_wayland(GtkWidget* widget) {
#ifdef GDK_WINDOWING_WAYLAND
    return GDK_IS_WAYLAND_DISPLAY(gtk_widget_get_display(widget));
#else
    return false;
#endif
}

gboolean on_later_start(gint listener, GIOCondition, gpointer window) {
    auto later = platform::accept_later_start(listener);
    if (!later) return G_SOURCE_CONTINUE;
    // A desktop lets a window take the focus from the one the user is in only with the token
    // it gave the start that asked: the activation token on Wayland, the startup id on X11.
    const std::string& token = on_wayland(GTK_WIDGET(window)) ? later->activation.activation_token
                                                              : later->activation.startup_id;
    if (!token.empty()) gtk_window_set_startup_id(GTK_WINDOW(window), token.c_str());
    gtk_window_present(GTK_WINDOW(window));
    platform::confirm_presented(*later);
    return G_SOURCE_CONTINUE;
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
    gtk_window_set_icon_name(main.window, APPLICATION_ID);  // the installed icon
    gtk_window_set_default_size(main.window, WINDOW_WIDTH, WINDOW_HEIGHT);
    // The frame stays left to right in a Persian session too; the pages set their own direction.
    keep_frame_left_to_right(main.window);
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

void present_on_later_starts(GtkWindow* window, int listener) {
    guint source = g_unix_fd_add(listener, G_IO_IN, on_later_start, window);
    auto stop = [](GtkWidget*, gpointer id) { g_source_remove(GPOINTER_TO_UINT(id)); };
    g_signal_connect_data(window, "destroy", G_CALLBACK(+stop), GUINT_TO_POINTER(source), nullptr,
                          GConnectFlags(0));
}

void set_right_to_left(GtkWidget* widget) {
    set_direction_throughout(widget, GTK_TEXT_DIR_RTL);
}

}  // namespace tarno_vesk
