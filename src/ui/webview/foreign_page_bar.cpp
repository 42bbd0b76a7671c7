#include "webview/foreign_page_bar.hpp"

#include "webview/web_view.hpp"

namespace tarno_vesk {
namespace {

constexpr const char* NOT_THE_APPLICATION = "این صفحه از برنامه نیست:";
constexpr const char* BACK_TO_THE_APPLICATION = "بازگشت به برنامه";

struct ForeignPageBar {
    GtkRevealer* revealer;
    GtkLabel* address;
};

void update(WebKitWebView* web_view, const ForeignPageBar& bar) {
    bool foreign = !shows_application_page(web_view);
    if (foreign) {
        const char* uri = webkit_web_view_get_uri(web_view);
        gtk_label_set_text(bar.address, uri != nullptr ? uri : "");
    }
    gtk_revealer_set_reveal_child(bar.revealer, foreign);
}

// Judged once a new document is in place; before that the old page is still shown.
void on_load_changed(WebKitWebView* web_view, WebKitLoadEvent event, gpointer revealer) {
    if (event != WEBKIT_LOAD_COMMITTED) return;
    update(web_view, *static_cast<ForeignPageBar*>(g_object_get_data(G_OBJECT(revealer), "bar")));
}

void on_back_clicked(GtkButton*, gpointer web_view) {
    return_to_application(WEBKIT_WEB_VIEW(web_view));
}

}  // namespace

void attach_foreign_page_bar(WebKitWebView* web_view, GtkBox* content) {
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 10);
    gtk_widget_add_css_class(row, "foreign-page-bar");
    gtk_widget_set_direction(row, GTK_TEXT_DIR_RTL);

    GtkWidget* icon = gtk_image_new_from_icon_name("dialog-warning-symbolic");
    GtkWidget* title = gtk_label_new(NOT_THE_APPLICATION);
    gtk_widget_add_css_class(title, "heading");
    // The address reads left to right whatever the language around it.
    GtkWidget* address = gtk_label_new(nullptr);
    gtk_widget_set_direction(address, GTK_TEXT_DIR_LTR);
    gtk_label_set_ellipsize(GTK_LABEL(address), PANGO_ELLIPSIZE_MIDDLE);
    gtk_label_set_selectable(GTK_LABEL(address), TRUE);
    gtk_label_set_xalign(GTK_LABEL(address), 0);
    gtk_widget_set_hexpand(address, TRUE);
    gtk_widget_add_css_class(address, "address");
    GtkWidget* back = gtk_button_new_with_label(BACK_TO_THE_APPLICATION);
    gtk_widget_add_css_class(back, "suggested-action");

    for (GtkWidget* child : {icon, title, address, back})
        gtk_box_append(GTK_BOX(row), child);

    GtkWidget* revealer = gtk_revealer_new();
    gtk_revealer_set_child(GTK_REVEALER(revealer), row);
    gtk_box_prepend(content, revealer);

    g_object_set_data_full(G_OBJECT(revealer), "bar",
                           new ForeignPageBar{GTK_REVEALER(revealer), GTK_LABEL(address)},
                           [](gpointer p) { delete static_cast<ForeignPageBar*>(p); });
    g_signal_connect_object(web_view, "load-changed", G_CALLBACK(on_load_changed), revealer,
                            GConnectFlags(0));
    g_signal_connect_object(back, "clicked", G_CALLBACK(on_back_clicked), web_view,
                            GConnectFlags(0));
}

}  // namespace tarno_vesk
