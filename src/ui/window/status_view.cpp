#include "window/status_view.hpp"

#include <adwaita.h>

#include "window/main_window.hpp"

namespace tarno_vesk {

GtkWidget* new_status_view(const char* icon, const char* title, const char* text,
                           const char* button, GCallback on_clicked, gpointer data) {
    GtkWidget* status = adw_status_page_new();
    adw_status_page_set_icon_name(ADW_STATUS_PAGE(status), icon);
    adw_status_page_set_title(ADW_STATUS_PAGE(status), title);
    adw_status_page_set_description(ADW_STATUS_PAGE(status), text);
    GtkWidget* action = gtk_button_new_with_label(button);
    gtk_widget_set_halign(action, GTK_ALIGN_CENTER);
    gtk_widget_add_css_class(action, "suggested-action");
    gtk_widget_add_css_class(action, "pill");
    g_signal_connect(action, "clicked", on_clicked, data);
    adw_status_page_set_child(ADW_STATUS_PAGE(status), action);
    set_right_to_left(status);
    return status;
}

}  // namespace tarno_vesk
