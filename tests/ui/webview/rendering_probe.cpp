// Chooses how to draw as the program does at start, opens the display, and says whether GTK
// still sets up OpenGL there: "gl\t<yes|no>", after "gpu\t<yes|no>", what the choice was.
#include <gtk/gtk.h>

#include <cstdio>

#include "glib/gobject_ptr.hpp"
#include "webview/engine_quirks.hpp"

int main() {
    const bool gpu = tarno_vesk::choose_rendering();
    gtk_init();
    GError* raw = nullptr;
    const bool gl = gdk_display_prepare_gl(gdk_display_get_default(), &raw);
    tarno_vesk::GErrorPtr error(raw);
    std::printf("gpu\t%s\ngl\t%s\n", gpu ? "yes" : "no", gl ? "yes" : "no");
    return 0;
}
