#include "window/main_window.hpp"

#include <glib-unix.h>
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/wayland/gdkwayland.h>
#endif
#include <adwaita.h>

#include <optional>
#include <string>
#include <string_view>

#include "glib/gobject_ptr.hpp"
#include "platform/environment.hpp"
#include "platform/single_instance.hpp"
#include "shell/gtk_theme.hpp"
#include "window/frame_log.hpp"

namespace tarno_vesk {

extern const std::string_view MAIN_WINDOW_CSS;
extern const std::string_view GTK_THEME_CSS;

namespace {

void add_style(GdkDisplay* display, std::string_view text) {
    auto provider = adopt(gtk_css_provider_new());
    std::string css(text);
    gtk_css_provider_load_from_data(provider.get(), css.c_str(), static_cast<gssize>(css.size()));
    gtk_style_context_add_provider_for_display(display, GTK_STYLE_PROVIDER(provider.get()),
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

Colour colour_of(const GdkRGBA& rgba) {
    return {rgba.red, rgba.green, rgba.blue};
}

// Under a theme chosen with GTK_THEME, libadwaita's named colours, which the program's bars
// use, are made light or dark as the theme is, and what libadwaita's stylesheet would have
// drawn of the program's widgets takes the theme's colours (gtk_theme.css). Whether the theme
// is dark is read from its own colours, since GTK may draw another theme than the one named.
void follow_gtk_theme(GtkWidget* widget) {
    platform::EnvValue value = platform::read_env("GTK_THEME");
    if (value.state != platform::EnvState::text) return;
    std::optional<GtkThemeChoice> choice = gtk_theme_choice(value.text);
    if (!choice) return;
    bool dark = choice->dark;
    GtkStyleContext* style = gtk_widget_get_style_context(widget);
    GdkRGBA ground, words;
    if (gtk_style_context_lookup_color(style, "theme_bg_color", &ground) &&
        gtk_style_context_lookup_color(style, "theme_fg_color", &words)) {
        dark = light_on_dark(colour_of(ground), colour_of(words));
    }
    GdkDisplay* display = gtk_widget_get_display(widget);
    adw_style_manager_set_color_scheme(
        adw_style_manager_get_for_display(display),
        dark ? ADW_COLOR_SCHEME_FORCE_DARK : ADW_COLOR_SCHEME_FORCE_LIGHT);
    add_style(display, GTK_THEME_CSS);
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

}  // namespace

void close_on_escape(GtkWidget* window) {
    GtkEventController* keys = gtk_shortcut_controller_new();
    gtk_shortcut_controller_add_shortcut(
        GTK_SHORTCUT_CONTROLLER(keys),
        gtk_shortcut_new(gtk_keyval_trigger_new(GDK_KEY_Escape, GdkModifierType(0)),
                         gtk_named_action_new("window.close")));
    gtk_widget_add_controller(window, keys);
}

void use_program_style(GtkWindow* window) {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
    // Once for the display, whichever of the program's windows comes first.
    if (g_object_get_data(G_OBJECT(display), "tarno-vesk-style") == nullptr) {
        add_style(display, MAIN_WINDOW_CSS);
        follow_gtk_theme(GTK_WIDGET(window));
        g_object_set_data(G_OBJECT(display), "tarno-vesk-style", GINT_TO_POINTER(1));
    }
    gtk_widget_add_css_class(GTK_WIDGET(window), "tarno-vesk");
}

bool open_display(std::string& error) {
    if (gtk_init_check()) return true;
    const char* display = g_getenv("DISPLAY");
    const char* wayland = g_getenv("WAYLAND_DISPLAY");
    error = "cannot open display";
    if (wayland != nullptr) error += std::string(" (WAYLAND_DISPLAY=") + wayland + ")";
    if (display != nullptr) error += std::string(" (DISPLAY=") + display + ")";
    return false;
}

MainWindow build_main_window(GtkApplication* app) {
    // The program's widgets and dialogs are libadwaita's; its style and translations apply
    // from here on. Not earlier: the page's address is asked for first, so that the engine
    // starts meanwhile.
    adw_init();
    MainWindow main;
    main.window = GTK_WINDOW(gtk_application_window_new(app));
    gtk_window_set_title(main.window, WINDOW_TITLE);
    gtk_window_set_icon_name(main.window, APPLICATION_ID);  // the installed icon
    gtk_window_set_default_size(main.window, WINDOW_WIDTH, WINDOW_HEIGHT);
    use_program_style(main.window);

    // The window cannot become smaller than what its child asks for.
    main.content = GTK_BOX(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0));
    gtk_widget_set_size_request(GTK_WIDGET(main.content), WINDOW_MIN_WIDTH, WINDOW_MIN_HEIGHT);
    gtk_window_set_child(main.window, GTK_WIDGET(main.content));
    log_frames_when_asked(GTK_WIDGET(main.window));
    return main;
}

void present_on_later_starts(GtkWindow* window, int listener) {
    guint source = g_unix_fd_add(listener, G_IO_IN, on_later_start, window);
    auto stop = [](GtkWidget*, gpointer id) { g_source_remove(GPOINTER_TO_UINT(id)); };
    g_signal_connect_data(window, "destroy", G_CALLBACK(+stop), GUINT_TO_POINTER(source), nullptr,
                          GConnectFlags(0));
}

void set_direction_throughout(GtkWidget* widget, GtkTextDirection direction) {
    gtk_widget_set_direction(widget, direction);
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child != nullptr;
         child = gtk_widget_get_next_sibling(child)) {
        set_direction_throughout(child, direction);
    }
}

void set_right_to_left(GtkWidget* widget) {
    set_direction_throughout(widget, GTK_TEXT_DIR_RTL);
}

}  // namespace tarno_vesk
