// A window of the test's own that offers a file to drag, as a file manager does: the file named
// by its one argument, as a GFile (text/uri-list on X11). Its title is "drag-source".
#include <gtk/gtk.h>

namespace {

GdkContentProvider* on_prepare(GtkDragSource*, double, double, gpointer file) {
    // A list of files, as file managers offer them (text/uri-list on X11).
    GSList* files = g_slist_prepend(nullptr, file);
    GdkContentProvider* provider = gdk_content_provider_new_typed(GDK_TYPE_FILE_LIST, files);
    g_slist_free(files);
    return provider;
}

void on_activate(GtkApplication* app, gpointer file) {
    GtkWidget* window = gtk_application_window_new(app);
    gtk_window_set_title(GTK_WINDOW(window), "drag-source");
    gtk_window_set_default_size(GTK_WINDOW(window), 300, 200);
    GtkWidget* label = gtk_label_new("drag me");
    GtkDragSource* source = gtk_drag_source_new();
    gtk_drag_source_set_actions(source, GDK_ACTION_COPY);
    g_signal_connect(source, "prepare", G_CALLBACK(on_prepare), file);
    gtk_widget_add_controller(label, GTK_EVENT_CONTROLLER(source));
    gtk_window_set_child(GTK_WINDOW(window), label);
    gtk_window_present(GTK_WINDOW(window));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    GFile* file = g_file_new_for_path(argv[1]);
    GtkApplication* app = gtk_application_new(nullptr, G_APPLICATION_NON_UNIQUE);
    g_signal_connect(app, "activate", G_CALLBACK(on_activate), file);
    char* args[] = {argv[0], nullptr};
    int status = g_application_run(G_APPLICATION(app), 1, args);
    g_object_unref(app);
    g_object_unref(file);
    return status;
}
