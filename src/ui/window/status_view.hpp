// A whole-page message of the program's own in place of a page: an icon, a title, a sentence
// and one button, right to left.
#pragma once

#include <gtk/gtk.h>

#include <string>

namespace tarno_vesk {

// The button calls `on_clicked` with `data`; it lives as long as the view.
GtkWidget* new_status_view(const char* icon, const char* title, const char* text,
                           const char* button, GCallback on_clicked, gpointer data);

// Adds a failure the view has to tell (a title and its sentences) above its button, after
// those added before; it stays as long as the view.
void add_status_failure(GtkWidget* status, const std::string& title, const std::string& text);

}  // namespace tarno_vesk
