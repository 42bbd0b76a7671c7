// Builds the main window as the program does, in a right-to-left session, and once it is shown
// prints what GTK made of its frame, then closes it. window_frame_test.cpp runs it on each kind
// of display. Output, one record a line, fields separated by tabs:
//   window  <width>  <css classes>
//   widget  <depth>  <type>  <ltr|rtl>  <x>  <width>  <css classes>
// for each widget of the title bar GTK made, if it made one.
#include <gtk/gtk.h>

#include <cstdio>
#include <string>

#include "glib/gobject_ptr.hpp"
#include "webview/engine_quirks.hpp"
#include "window/main_window.hpp"

namespace {

using namespace tarno_vesk;

std::string css_classes(GtkWidget* widget) {
    std::string text;
    char** classes = gtk_widget_get_css_classes(widget);
    for (char** name = classes; *name != nullptr; ++name) {
        if (!text.empty()) text += ' ';
        text += *name;
    }
    g_strfreev(classes);
    return text;
}

void print_tree(GtkWidget* widget, GtkWidget* window, int depth) {
    graphene_rect_t bounds{};
    if (!gtk_widget_compute_bounds(widget, window, &bounds)) bounds = {};
    std::printf("widget\t%d\t%s\t%s\t%.0f\t%.0f\t%s\n", depth, G_OBJECT_TYPE_NAME(widget),
                gtk_widget_get_direction(widget) == GTK_TEXT_DIR_RTL ? "rtl" : "ltr",
                static_cast<double>(bounds.origin.x), static_cast<double>(bounds.size.width),
                css_classes(widget).c_str());
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child != nullptr;
         child = gtk_widget_get_next_sibling(child)) {
        print_tree(child, window, depth + 1);
    }
}

// A few frames after the window is shown its layout is settled.
gboolean on_tick(GtkWidget* window, GdkFrameClock*, gpointer frames) {
    int& count = *static_cast<int*>(frames);
    if (++count < 5) return G_SOURCE_CONTINUE;
    std::printf("window\t%d\t%s\n", gtk_widget_get_width(window), css_classes(window).c_str());
    for (GtkWidget* child = gtk_widget_get_first_child(window); child != nullptr;
         child = gtk_widget_get_next_sibling(child)) {
        if (gtk_widget_has_css_class(child, "titlebar")) print_tree(child, window, 0);
    }
    std::fflush(stdout);
    gtk_window_destroy(GTK_WINDOW(window));
    return G_SOURCE_REMOVE;
}

void on_activate(GtkApplication* app, gpointer frames) {
    MainWindow main = build_main_window(app);
    apply_window_quirks(main.window);
    gtk_widget_add_tick_callback(GTK_WIDGET(main.window), on_tick, frames, nullptr);
    gtk_window_present(main.window);
}

}  // namespace

int main(int, char** argv) {
    g_set_prgname(APPLICATION_ID);
    std::string error;
    if (!open_display(error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    // What GTK does at start-up in a Persian session, where its own translation says RTL; set
    // here so that the test does not depend on the machine having the fa_IR locale.
    gtk_widget_set_default_direction(GTK_TEXT_DIR_RTL);
    int frames = 0;
    auto app = adopt(gtk_application_new(APPLICATION_ID, G_APPLICATION_NON_UNIQUE));
    g_signal_connect(app.get(), "activate", G_CALLBACK(on_activate), &frames);
    char* args[] = {argv[0], nullptr};
    return g_application_run(G_APPLICATION(app.get()), 1, args);
}
