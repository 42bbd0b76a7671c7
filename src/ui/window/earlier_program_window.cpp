/*
 * Waits, behind a small window with a spinner and a cancel button, for an earlier run of the
 * program to finish ending. A worker thread calls the given query over and over until it answers
 * with something other than the ending role, or the user has given up; it then stores that answer
 * and wakes a private main loop through an idle callback. Closing the window, by its button or any
 * other way, marks the wait given up and stops that loop. The loop, the flag and the answer live
 * in a shared Waiting object, so whichever side ends last frees it.
 */
#include "window/earlier_program_window.hpp"

#include <adwaita.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "window/main_window.hpp"
#include "window/words.hpp"

namespace tarno_vesk {
namespace {

// The formatter miscounts the width of the zero-width non-joiner.
// clang-format off
constexpr const char* TITLE = "برنامهٔ پیشین هنوز در حال ذخیره است";
constexpr const char* TEXT =
    "برنامه‌ای که پیش از این باز بود نسخه‌های پشتیبان و تنظیم‌هایی را که به آن سپرده شده بود "
    "ذخیره می‌کند. برنامه پس از پایان کار آن، خودبه‌خود باز می‌شود.";
// clang-format on

// Shared by the window's loop and the thread that asks; whichever ends last frees it.
struct Waiting {
    // A loop on the default context, run here by the calling thread until an answer or a give-up
    // quits it.
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    // Set on the window's side and read by the asking thread without the mutex.
    std::atomic<bool> given_up = false;
    std::mutex mutex;
    std::optional<platform::InstanceClaim> answer;

    ~Waiting() { g_main_loop_unref(loop); }
};
using WaitingPtr = std::shared_ptr<Waiting>;

gboolean on_answer(gpointer data) {
    g_main_loop_quit((*static_cast<WaitingPtr*>(data))->loop);
    return G_SOURCE_REMOVE;
}

gboolean on_close_request(GtkWindow*, gpointer data) {
    Waiting& waiting = *static_cast<Waiting*>(data);
    waiting.given_up = true;
    g_main_loop_quit(waiting.loop);
    return TRUE;  // the window goes with the wait
}

void on_give_up(GtkButton* button, gpointer) {
    gtk_window_close(GTK_WINDOW(gtk_widget_get_root(GTK_WIDGET(button))));
}

GtkWindow* new_waiting_window(Waiting& waiting) {
    adw_init();
    GtkWindow* window = GTK_WINDOW(gtk_window_new());
    gtk_window_set_title(window, WINDOW_TITLE);
    gtk_window_set_icon_name(window, APPLICATION_ID);
    gtk_window_set_default_size(window, 560, 420);
    use_program_style(window);

    GtkWidget* status = adw_status_page_new();
    gtk_widget_add_css_class(status, "compact");  // a small window: a smaller icon
    adw_status_page_set_icon_name(ADW_STATUS_PAGE(status), "document-save-symbolic");
    adw_status_page_set_title(ADW_STATUS_PAGE(status), TITLE);
    adw_status_page_set_description(ADW_STATUS_PAGE(status), TEXT);
    GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 18);
    GtkWidget* spinner = gtk_spinner_new();
    gtk_spinner_start(GTK_SPINNER(spinner));
    gtk_widget_set_size_request(spinner, 32, 32);
    gtk_box_append(GTK_BOX(column), spinner);
    GtkWidget* give_up = gtk_button_new_with_label(CANCEL_WORD);
    gtk_widget_set_halign(give_up, GTK_ALIGN_CENTER);
    gtk_widget_add_css_class(give_up, "pill");
    g_signal_connect(give_up, "clicked", G_CALLBACK(on_give_up), nullptr);
    gtk_box_append(GTK_BOX(column), give_up);
    adw_status_page_set_child(ADW_STATUS_PAGE(status), column);
    gtk_window_set_child(window, status);
    set_right_to_left(GTK_WIDGET(window));
    g_signal_connect(window, "close-request", G_CALLBACK(on_close_request), &waiting);
    return window;
}

}  // namespace

std::optional<platform::InstanceClaim> wait_for_earlier_program(
    std::function<platform::InstanceClaim()> ask_again) {
    auto waiting = std::make_shared<Waiting>();
    std::thread asking([waiting, ask_again = std::move(ask_again)] {
        for (;;) {
            platform::InstanceClaim claim = ask_again();
            // An ending answer means the earlier program is still busy; ask again, unless the user
            // has given up, in which case that answer is kept.
            if (claim.role == platform::StartRole::ending && !waiting->given_up) continue;
            {
                std::lock_guard lock(waiting->mutex);
                waiting->answer = std::move(claim);
            }
            // This copy of the shared pointer keeps Waiting alive until the idle callback runs or
            // is dropped; the destroy function frees the copy.
            g_idle_add_full(G_PRIORITY_DEFAULT, on_answer, new WaitingPtr(waiting),
                            [](gpointer data) { delete static_cast<WaitingPtr*>(data); });
            return;
        }
    });

    GtkWindow* window = new_waiting_window(*waiting);
    gtk_window_present(window);
    g_main_loop_run(waiting->loop);
    // The window goes only after the loop stops, whether by an answer or by giving up.
    gtk_window_destroy(window);
    // The thread asks for a moment at most before it sees that the user gave up.
    asking.join();
    // A wait that was given up returns nothing, even when an answer did arrive.
    if (waiting->given_up) return std::nullopt;
    std::lock_guard lock(waiting->mutex);
    return std::move(waiting->answer);
}

}  // namespace tarno_vesk
