/*
 * Builds a libadwaita status page with one centred pill button, then lets failure cards be slotted
 * in above that button later. new_status_view makes the page with the button as its only child.
 * The first add_status_failure call swaps that child for a vertical column holding the button, and
 * every card goes in just before the button, so cards keep the order they were added in. Both
 * functions pass their texts through right_to_left_paragraph and set right to left on what they
 * build.
 */
#include "window/status_view.hpp"

#include <adwaita.h>

#include <utility>

#include "text/unicode.hpp"
#include "window/main_window.hpp"

namespace tarno_vesk {

GtkWidget* new_status_view(const char* icon, const char* title, const char* text,
                           const char* button, GCallback on_clicked, gpointer data) {
    GtkWidget* status = adw_status_page_new();
    adw_status_page_set_icon_name(ADW_STATUS_PAGE(status), icon);
    // Right to left whatever a text starts with (an address, a number, a file's name).
    adw_status_page_set_title(ADW_STATUS_PAGE(status), right_to_left_paragraph(title).c_str());
    // A null text leaves the page without a description; the title is always set.
    if (text != nullptr) {
        adw_status_page_set_description(ADW_STATUS_PAGE(status),
                                        right_to_left_paragraph(text).c_str());
    }
    GtkWidget* action = gtk_button_new_with_label(button);
    gtk_widget_set_halign(action, GTK_ALIGN_CENTER);
    gtk_widget_add_css_class(action, "suggested-action");
    gtk_widget_add_css_class(action, "pill");
    g_signal_connect(action, "clicked", on_clicked, data);
    adw_status_page_set_child(ADW_STATUS_PAGE(status), action);
    set_right_to_left(status);
    return status;
}

void add_status_failure(GtkWidget* status, const std::string& title, const std::string& text) {
    AdwStatusPage* page = ADW_STATUS_PAGE(status);
    GtkWidget* child = adw_status_page_get_child(page);
    // On the first call the child is the lone button; on later calls it is the column this branch
    // made.
    if (!GTK_IS_BOX(child)) {
        // The button alone so far: it goes below the failures, in a column with them.
        GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 18);
        // Setting the column as the page's child drops the page's hold on the button; this
        // reference keeps the button alive until the column holds it.
        g_object_ref(child);
        adw_status_page_set_child(page, column);
        gtk_box_append(GTK_BOX(column), child);
        g_object_unref(child);
        child = column;
    }
    GtkWidget* failure = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
    gtk_widget_add_css_class(failure, "card");
    gtk_widget_set_halign(failure, GTK_ALIGN_CENTER);
    // An empty title or empty text gets no label, so a card may hold only one of them.
    for (const auto& [words, css] : {std::pair{&title, "heading"}, std::pair{&text, "body"}}) {
        if (words->empty()) continue;
        GtkWidget* label = gtk_label_new(right_to_left_paragraph(*words).c_str());
        gtk_label_set_wrap(GTK_LABEL(label), TRUE);
        gtk_label_set_max_width_chars(GTK_LABEL(label), 70);
        gtk_label_set_xalign(GTK_LABEL(label), 0);
        gtk_widget_add_css_class(label, css);
        if (words == &title) gtk_widget_add_css_class(label, "error");
        gtk_widget_set_margin_start(label, 12);
        gtk_widget_set_margin_end(label, 12);
        gtk_box_append(GTK_BOX(failure), label);
    }
    gtk_widget_set_margin_top(gtk_widget_get_first_child(failure), 12);
    gtk_widget_set_margin_bottom(gtk_widget_get_last_child(failure), 12);
    // This inserts after the widget just before the button, which puts the card right before the
    // button. With only the button there, that widget is null and the card goes first in the
    // column.
    gtk_box_insert_child_after(GTK_BOX(child), failure,
                               gtk_widget_get_prev_sibling(gtk_widget_get_last_child(child)));
    set_right_to_left(failure);
}

}  // namespace tarno_vesk
