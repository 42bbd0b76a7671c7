#include "webview/crashed_page.hpp"

#include <adwaita.h>

#include "webview/navigation.hpp"
#include "webview/page.hpp"
#include "window/main_window.hpp"

namespace tarno_vesk {
namespace {

// The formatter miscounts the width of the zero-width non-joiner.
// clang-format off
constexpr const char* CRASHED_TITLE = "صفحه به‌طور ناگهانی متوقف شد";
constexpr const char* CRASHED_TEXT =
    "صفحهٔ برنامه چند بار پشت سر هم از کار افتاد و کارهای ذخیره‌نشدهٔ آن از دست رفت. "
    "می‌توانید آن را دوباره بارگذاری کنید؛ اگر باز هم متوقف شد، با پشتیبانی تماس بگیرید.";
constexpr const char* LOAD_AGAIN = "بارگذاری دوبارهٔ صفحه";
// clang-format on

void on_load_again(GtkButton*, gpointer data) {
    Page& page = *static_cast<Page*>(data);
    hide_crashed_page(page);
    reload_crashed_page(page);
}

}  // namespace

void attach_crashed_page(Page& page) {
    GtkWidget* status = adw_status_page_new();
    adw_status_page_set_icon_name(ADW_STATUS_PAGE(status), "computer-fail-symbolic");
    adw_status_page_set_title(ADW_STATUS_PAGE(status), CRASHED_TITLE);
    adw_status_page_set_description(ADW_STATUS_PAGE(status), CRASHED_TEXT);
    GtkWidget* again = gtk_button_new_with_label(LOAD_AGAIN);
    gtk_widget_set_halign(again, GTK_ALIGN_CENTER);
    gtk_widget_add_css_class(again, "suggested-action");
    gtk_widget_add_css_class(again, "pill");
    g_signal_connect(again, "clicked", G_CALLBACK(on_load_again), &page);
    adw_status_page_set_child(ADW_STATUS_PAGE(status), again);
    // Over the page's last frame, hiding it whole.
    gtk_widget_add_css_class(status, "background");
    set_right_to_left(status);
    gtk_widget_set_visible(status, FALSE);
    gtk_overlay_add_overlay(page.stage, status);
    page.crashed_page.shown = status;
}

void show_crashed_page(Page& page) {
    GtkWidget* status = page.crashed_page.shown;
    gtk_widget_set_visible(status, TRUE);
    gtk_widget_grab_focus(adw_status_page_get_child(ADW_STATUS_PAGE(status)));
}

void hide_crashed_page(Page& page) {
    GtkWidget* status = page.crashed_page.shown;
    if (!gtk_widget_get_visible(status)) return;
    const bool had_focus = gtk_widget_has_focus(adw_status_page_get_child(ADW_STATUS_PAGE(status)));
    gtk_widget_set_visible(status, FALSE);
    if (had_focus) gtk_widget_grab_focus(GTK_WIDGET(page.web_view));
}

}  // namespace tarno_vesk
