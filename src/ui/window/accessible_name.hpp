// The name a screen reader reads for one of the program's own widgets.
#pragma once

#include <gtk/gtk.h>

#include <string>

namespace tarno_vesk {

// Names `widget` `name`, in place of what its content would name it by: GTK 4.18 names a
// button by the widget inside it (its label, or an icon that has no name at all) before a name
// that is given.
void set_accessible_name(GtkWidget* widget, const std::string& name);

}  // namespace tarno_vesk
