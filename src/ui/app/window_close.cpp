#include "app/window_close.hpp"

#include "app/app.hpp"
#include "app/app_end.hpp"
#include "webview/channel.hpp"
#include "webview/page.hpp"

namespace tarno_vesk {
namespace {

// How long a page has to answer before the window closes without it: its handlers run in a
// moment, so only a page that hangs takes this long.
constexpr guint PATIENCE_MS = 3000;
// While the question is on screen, how often to look whether it has been answered.
constexpr guint LOOK_AGAIN_MS = 250;

void close_now(App& app) {
    app.close.leaving = true;
    app.close.asking = false;
    gtk_window_close(app.window.window);
}

// Once the page has answered, or has had its time: the user's answer to the question decides,
// and a page that asked nothing, or never answered, lets the window close.
void decide(App& app) {
    WindowClose& close = app.close;
    if (!close.asking) return;
    if (app.page != nullptr && app.page->script_dialogs.asking_to_leave) return;
    close.patience.reset();
    if (app.page != nullptr && app.page->script_dialogs.stayed > close.stayed_before) {
        close.asking = false;  // «ماندن در صفحه»
        return;
    }
    close_now(app);
}

gboolean on_patience_over(gpointer data) {
    App& app = *static_cast<App*>(data);
    WindowClose& close = app.close;
    close.patience.forget();
    if (app.page != nullptr && app.page->script_dialogs.asking_to_leave) {
        // The user is answering; the answer decides.
        close.patience.reset(g_timeout_add(LOOK_AGAIN_MS, on_patience_over, &app));
        return G_SOURCE_REMOVE;
    }
    decide(app);
    return G_SOURCE_REMOVE;
}

// Once the page has answered, it has been asked and the question, if it put one, has been
// answered.
void on_page_answered(gpointer data) {
    decide(*static_cast<App*>(data));
}

// The window closes: the program ends once the page's work is done.
gboolean close_window(App& app) {
    end_app(app);
    return FALSE;
}

gboolean on_close_request(GtkWindow*, gpointer data) {
    App& app = *static_cast<App*>(data);
    WindowClose& close = app.close;
    if (close.leaving || app.page == nullptr) return close_window(app);
    Page& page = *app.page;
    ScriptDialogs& dialogs = page.script_dialogs;
    // The question is on screen already: it is the answer that counts.
    if (dialogs.asking_to_leave) return TRUE;
    // A page waiting on an alert or a confirm cannot answer; the window closes.
    if (dialogs.open != nullptr) return close_window(app);
    if (close.asking) return TRUE;
    close.asking = true;
    close.stayed_before = dialogs.stayed;
    close.patience.reset(g_timeout_add(PATIENCE_MS, on_patience_over, &app));
    webkit_web_view_try_close(page.web_view);
    when_page_answers(page, on_page_answered, &app);
    return TRUE;
}

}  // namespace

void attach_window_close(App& app) {
    g_signal_connect(app.window.window, "close-request", G_CALLBACK(on_close_request), &app);
}

}  // namespace tarno_vesk
