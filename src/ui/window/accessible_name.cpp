/*
 * Gives a widget an explicit label for screen readers.
 */
#include "window/accessible_name.hpp"

namespace tarno_vesk {

void set_accessible_name(GtkWidget* widget, const std::string& name) {
    // A labelled-by relation would win over the label set next, so any is dropped first.
    gtk_accessible_reset_relation(GTK_ACCESSIBLE(widget), GTK_ACCESSIBLE_RELATION_LABELLED_BY);
    gtk_accessible_update_property(GTK_ACCESSIBLE(widget), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                   name.c_str(), -1);
}

}  // namespace tarno_vesk
