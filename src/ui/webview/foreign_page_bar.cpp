/*
 * Shows a warning row in a revealer at the top of the page's bars whenever the shown document is
 * not the application's. attach_foreign_page_bar builds the row and stores the revealer and the
 * address label in page.foreign_page_bar. update_foreign_page_bar reads them, asks
 * shows_application_page whether the page is foreign, and fills in the address with shown_address.
 * The back button calls return_to_application.
 */
#include "webview/foreign_page_bar.hpp"

#include "page/shown_address.hpp"
#include "webview/page.hpp"
#include "window/accessible_name.hpp"

namespace tarno_vesk {
namespace {

constexpr const char* NOT_THE_APPLICATION = "این صفحه از برنامه نیست:";
constexpr const char* BACK_TO_THE_APPLICATION = "بازگشت به برنامه";
constexpr const char* BAR_NAME = "این صفحه از برنامه نیست";

void on_back_clicked(GtkButton*, gpointer page) {
    return_to_application(*static_cast<Page*>(page));
}

}  // namespace

void attach_foreign_page_bar(Page& page) {
    GtkWidget* row =
        GTK_WIDGET(g_object_new(GTK_TYPE_BOX, "orientation", GTK_ORIENTATION_HORIZONTAL, "spacing",
                                10, "accessible-role", GTK_ACCESSIBLE_ROLE_ALERT, nullptr));
    set_accessible_name(row, BAR_NAME);
    gtk_widget_add_css_class(row, "foreign-page-bar");
    gtk_widget_set_direction(row, GTK_TEXT_DIR_RTL);

    GtkWidget* icon = gtk_image_new_from_icon_name("dialog-warning-symbolic");
    gtk_widget_add_css_class(icon, "warning");
    GtkWidget* title = gtk_label_new(NOT_THE_APPLICATION);
    gtk_widget_add_css_class(title, "heading");
    // The address reads left to right whatever the language around it.
    GtkWidget* address = gtk_label_new(nullptr);
    gtk_widget_set_direction(address, GTK_TEXT_DIR_LTR);
    // Ellipsizing in the middle keeps both the start and the end of a long address visible.
    gtk_label_set_ellipsize(GTK_LABEL(address), PANGO_ELLIPSIZE_MIDDLE);
    gtk_label_set_selectable(GTK_LABEL(address), TRUE);
    gtk_label_set_xalign(GTK_LABEL(address), 0);
    gtk_widget_set_hexpand(address, TRUE);
    gtk_widget_add_css_class(address, "address");
    GtkWidget* back = gtk_button_new_with_label(BACK_TO_THE_APPLICATION);
    gtk_widget_add_css_class(back, "suggested-action");
    // The handler holds a plain pointer to page, so page has to outlive the button.
    g_signal_connect(back, "clicked", G_CALLBACK(on_back_clicked), &page);

    for (GtkWidget* child : {icon, title, address, back})
        gtk_box_append(GTK_BOX(row), child);

    GtkWidget* revealer = gtk_revealer_new();
    gtk_revealer_set_child(GTK_REVEALER(revealer), row);
    // Prepending places this bar above any bar appended later, such as the find bar.
    gtk_box_prepend(page.bars, revealer);
    page.foreign_page_bar = {GTK_REVEALER(revealer), GTK_LABEL(address)};
}

void update_foreign_page_bar(Page& page) {
    const ForeignPageBar& bar = page.foreign_page_bar;
    bool foreign = !shows_application_page(page);
    // The address is rewritten only when the page is foreign. While hidden, the label keeps the
    // old text, which is never shown.
    if (foreign) {
        const char* uri = webkit_web_view_get_uri(page.web_view);
        // An address of any length is laid out in no time.
        gtk_label_set_text(bar.address, shown_address(uri != nullptr ? uri : "").c_str());
    }
    gtk_revealer_set_reveal_child(bar.revealer, foreign);
}

}  // namespace tarno_vesk
