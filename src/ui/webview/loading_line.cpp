/*
 * Overlays a thin progress line on page.stage. The line appears only when a load of another site's
 * page is still running SHOW_AFTER_MS after it started. loading_line_load_changed arms or cancels
 * that timer, on_show_due reveals the line, and on_progress updates it only while it is visible.
 */
#include "webview/loading_line.hpp"

#include "webview/page.hpp"
#include "window/accessible_name.hpp"

namespace tarno_vesk {
namespace {

// A load that ends within this time shows nothing: the line would only flash.
constexpr guint SHOW_AFTER_MS = 300;

void set_fraction(Page& page) {
    gtk_progress_bar_set_fraction(page.loading_line.bar,
                                  webkit_web_view_get_estimated_load_progress(page.web_view));
}

gboolean on_show_due(gpointer data) {
    Page& page = *static_cast<Page*>(data);
    // The source is dropped without being removed because returning G_SOURCE_REMOVE already ends
    // it.
    page.loading_line.show_later.forget();
    set_fraction(page);
    gtk_widget_set_visible(GTK_WIDGET(page.loading_line.bar), TRUE);
    return G_SOURCE_REMOVE;
}

void on_progress(WebKitWebView*, GParamSpec*, gpointer data) {
    Page& page = *static_cast<Page*>(data);
    // A hidden line is not updated: on_show_due sets the current fraction at the moment it shows.
    if (gtk_widget_get_visible(GTK_WIDGET(page.loading_line.bar))) set_fraction(page);
}

void hide(Page& page) {
    // Cancelling the pending timer stops an earlier load from showing the line later.
    page.loading_line.show_later.reset();
    gtk_widget_set_visible(GTK_WIDGET(page.loading_line.bar), FALSE);
}

}  // namespace

void attach_loading_line(Page& page) {
    GtkWidget* bar = gtk_progress_bar_new();
    // libadwaita draws an "osd" progress bar as a thin line in the accent colour.
    gtk_widget_add_css_class(bar, "osd");
    gtk_widget_set_valign(bar, GTK_ALIGN_START);
    // The line takes no clicks, so clicks pass through to the page underneath.
    gtk_widget_set_can_target(bar, FALSE);
    gtk_widget_set_visible(bar, FALSE);
    set_accessible_name(bar, "در حال بارگذاری صفحه");
    gtk_overlay_add_overlay(page.stage, bar);
    page.loading_line.bar = GTK_PROGRESS_BAR(bar);
    page_connect(page, page.web_view, "notify::estimated-load-progress", G_CALLBACK(on_progress));
}

void loading_line_load_changed(Page& page, WebKitLoadEvent event, bool own_page) {
    if (event == WEBKIT_LOAD_STARTED && !own_page) {
        // Hiding first clears the previous load's line and timer. A load that finishes at 200 ms
        // is hidden by the finish event before the 300 ms timer fires.
        hide(page);
        page.loading_line.show_later.reset(g_timeout_add(SHOW_AFTER_MS, on_show_due, &page));
    } else if (event == WEBKIT_LOAD_FINISHED || own_page) {
        hide(page);
    }
}

}  // namespace tarno_vesk
