/*
 * Lays a hidden status page with a reload button over the page's stage, keeping it in
 * `page.crashed_page.shown`; `attach_crashed_page` must run before `show_crashed_page` or
 * `hide_crashed_page` use that pointer. The button hides the page and reloads it.
 */
#include "webview/crashed_page.hpp"

#include <adwaita.h>

#include "webview/navigation.hpp"
#include "webview/page.hpp"
#include "window/main_window.hpp"
#include "window/status_view.hpp"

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
    // Hiding first hands focus back to the web view, since the clicked button had it.
    hide_crashed_page(page);
    reload_crashed_page(page);
}

}  // namespace

void attach_crashed_page(Page& page) {
    GtkWidget* status = new_status_view("computer-fail-symbolic", CRASHED_TITLE, CRASHED_TEXT,
                                        LOAD_AGAIN, G_CALLBACK(on_load_again), &page);
    // Over the page's last frame, hiding it whole.
    gtk_widget_add_css_class(status, "background");
    // It starts hidden and shows only after the crashes, over whatever the stage holds.
    gtk_widget_set_visible(status, FALSE);
    gtk_overlay_add_overlay(page.stage, status);
    page.crashed_page.shown = status;
}

void show_crashed_page(Page& page) {
    GtkWidget* status = page.crashed_page.shown;
    gtk_widget_set_visible(status, TRUE);
    // Keyboard focus goes to the status page's child so it can be reached at once.
    gtk_widget_grab_focus(adw_status_page_get_child(ADW_STATUS_PAGE(status)));
}

void hide_crashed_page(Page& page) {
    GtkWidget* status = page.crashed_page.shown;
    // Loads also start when the page has not crashed, so this returns early.
    if (!gtk_widget_get_visible(status)) return;
    // Checked before hiding, because a hidden widget no longer has focus; focus held elsewhere is
    // not taken.
    const bool had_focus = gtk_widget_has_focus(adw_status_page_get_child(ADW_STATUS_PAGE(status)));
    gtk_widget_set_visible(status, FALSE);
    if (had_focus) gtk_widget_grab_focus(GTK_WIDGET(page.web_view));
}

}  // namespace tarno_vesk
