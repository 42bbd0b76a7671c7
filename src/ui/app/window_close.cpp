#include "app/window_close.hpp"

#include "app/app.hpp"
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

gboolean on_patience_over(gpointer data) {
    App& app = *static_cast<App*>(data);
    WindowClose& close = app.close;
    if (app.page != nullptr && app.page->script_dialogs.asking_to_leave) {
        // The user is answering; the answer decides.
        close.patience.reset(g_timeout_add(LOOK_AGAIN_MS, on_patience_over, &app));
        return G_SOURCE_REMOVE;
    }
    close.patience.forget();
    if (app.page != nullptr && app.page->script_dialogs.stayed > close.stayed_before) {
        close.asking = false;  // «ماندن در صفحه»
        return G_SOURCE_REMOVE;
    }
    close_now(app);  // the page never answered
    return G_SOURCE_REMOVE;
}

gboolean on_close_request(GtkWindow*, gpointer data) {
    App& app = *static_cast<App*>(data);
    WindowClose& close = app.close;
    if (close.leaving || app.page == nullptr) return FALSE;
    ScriptDialogs& dialogs = app.page->script_dialogs;
    // The question is on screen already: it is the answer that counts.
    if (dialogs.asking_to_leave) return TRUE;
    // A page waiting on an alert or a confirm cannot answer; the window closes.
    if (dialogs.open != nullptr) return FALSE;
    close.asking = true;
    close.stayed_before = dialogs.stayed;
    close.patience.reset(g_timeout_add(PATIENCE_MS, on_patience_over, &app));
    webkit_web_view_try_close(app.page->web_view);
    return TRUE;
}

gboolean close_soon(gpointer data) {
    close_now(*static_cast<App*>(data));
    return G_SOURCE_REMOVE;
}

}  // namespace

void attach_window_close(App& app) {
    g_signal_connect(app.window.window, "close-request", G_CALLBACK(on_close_request), &app);
}

bool window_close_answered(App& app) {
    if (!app.close.asking) return false;
    app.close.patience.reset();
    app.close.asking = false;
    g_idle_add(close_soon, &app);
    return true;
}

}  // namespace tarno_vesk
