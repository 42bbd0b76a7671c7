#include "app/app_end.hpp"

#include <glib-unix.h>

#include <csignal>
#include <cstdio>

#include "app/app.hpp"
#include "platform/single_instance.hpp"
#include "webview/channel.hpp"
#include "webview/page.hpp"

namespace tarno_vesk {
namespace {

// A text the page is still handing over is waited for while its pieces keep coming; after
// this long without one, the page is taken to have stopped (it hangs, or its process is gone).
constexpr guint QUIET_SECONDS = 30;
constexpr const char* TEXT_DROPPED =
    "پس از بسته شدن پنجره، صفحه ۳۰ ثانیه چیزی از نسخهٔ پشتیبان نفرستاد و آنچه از آن رسیده بود "
    "کنار گذاشته شد. برنامه را باز کنید و نسخهٔ پشتیبان را دوباره بگیرید.";

// Everything the page had started has arrived, or will not: what of it waits is handed to
// the file work now, in order, and the page ends; then the program ends once the file work has
// done all it was given and its outcomes have been told.
void finish(App& app) {
    AppEnd& end = app.end;
    end.quiet.reset();
    if (Page* page = std::exchange(end.page, nullptr)) {
        channel_document_gone(*page);  // a text still open is dropped, and said so
        end.page_widget.reset();       // the page ends here
    }
    app.files.work().then([&app] {
        std::fflush(stderr);
        g_application_release(std::exchange(app.end.application, nullptr));
    });
}

gboolean on_quiet(gpointer data) {
    App& app = *static_cast<App*>(data);
    app.end.quiet.forget();
    std::fprintf(stderr, "nothing came from the page for %u s after its window closed\n",
                 QUIET_SECONDS);
    if (app.end.page != nullptr && app.end.page->channel.long_text)
        keep_for_next_start(app, TEXT_DROPPED);
    finish(app);
    return G_SOURCE_REMOVE;
}

void wait_for_quiet(App& app) {
    app.end.quiet.reset(g_timeout_add_seconds(QUIET_SECONDS, on_quiet, &app));
}

// Once the page has answered, the script that was running when the window closed has returned
// and all it posted has arrived.
void on_page_answered(gpointer data) {
    App& app = *static_cast<App*>(data);
    if (app.end.page != nullptr) finish(app);
}

gboolean on_signal(gpointer data) {
    App& app = *static_cast<App*>(data);
    if (!app.end.started) {
        app.close.leaving = true;
        gtk_window_close(app.window.window);
    }
    return G_SOURCE_CONTINUE;
}

}  // namespace

void end_app(App& app) {
    AppEnd& end = app.end;
    if (std::exchange(end.started, true)) return;
    g_application_hold(end.application);
    // A later start now waits for this program to end, rather than bring back its window.
    if (end.later_starts >= 0) platform::stop_listening(end.later_starts);

    // A page that closed itself a moment ago ends now, so that what it handed over is given to
    // the file work before the end's last piece of it.
    if (Page* closing = std::exchange(app.closing, nullptr))
        gtk_box_remove(app.window.content, closing->widget);

    Page* page = std::exchange(app.page, nullptr);
    if (page != nullptr) {
        // Out of the window, the page goes on: its process is not stopped, and what it is
        // handing over keeps coming.
        end.page = page;
        end.page_widget.reset(GTK_WIDGET(g_object_ref(page->widget)));
        gtk_box_remove(app.window.content, page->widget);
        page->on_close = nullptr;  // a window.close() now changes nothing
    }
    // A page waiting on a script dialog has posted all it had started before the dialog came
    // (it asked for the dialog after); it is not answered, so it starts nothing new.
    const bool nothing_to_wait_for = page == nullptr || page->script_dialogs.open != nullptr;
    app.window = {};  // the window goes once this returns
    if (nothing_to_wait_for) {
        finish(app);
        return;
    }
    page->channel.on_arrival = [&app] { wait_for_quiet(app); };
    wait_for_quiet(app);
    when_page_answers(*page, on_page_answered, &app);
}

void attach_end_signals(App& app, GApplication* application) {
    app.end.application = application;
    const int numbers[] = {SIGTERM, SIGINT, SIGHUP};
    for (int i = 0; i < 3; ++i)
        app.end.signals[i].reset(g_unix_signal_add(numbers[i], on_signal, &app));
}

}  // namespace tarno_vesk
