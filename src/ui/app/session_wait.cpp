#include "app/session_wait.hpp"

#include <gio/gunixfdlist.h>

#include <utility>

#include "shell/file_work.hpp"
#include "window/main_window.hpp"

namespace tarno_vesk {
namespace {

constexpr const char* LOGIND_NAME = "org.freedesktop.login1";
constexpr const char* LOGIND_PATH = "/org/freedesktop/login1";
constexpr const char* LOGIND_MANAGER = "org.freedesktop.login1.Manager";

bool cancelled(const GErrorPtr& error) {
    return error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED);
}

// Most desktops without systemd, containers and CI have no logind: nothing to warn about.
void give_up_on_logind(SessionWait& wait, const GError* error) {
    wait.no_logind = true;
    g_debug("shutdown and sleep are not held back while saving: %s",
            error != nullptr ? error->message : "no lock");
}

void on_lock(GObject* bus, GAsyncResult* result, gpointer data) {
    GUnixFDList* fds = nullptr;
    GError* error = nullptr;
    GVariantPtr reply(g_dbus_connection_call_with_unix_fd_list_finish(G_DBUS_CONNECTION(bus), &fds,
                                                                      result, &error));
    GObjectPtr<GUnixFDList> fd_list(fds);
    GErrorPtr failed(error);
    if (cancelled(failed)) return;  // the wait has gone; so does the lock, with fd_list
    SessionWait& wait = *static_cast<SessionWait*>(data);
    wait.asking = false;
    if (!reply) {
        give_up_on_logind(wait, failed.get());
        return;
    }
    gint32 index = -1;
    g_variant_get(reply.get(), "(h)", &index);
    GError* fd_error = nullptr;
    const bool listed = fd_list && index >= 0 && index < g_unix_fd_list_get_length(fd_list.get());
    platform::UniqueFd lock(listed ? g_unix_fd_list_get(fd_list.get(), index, &fd_error) : -1);
    GErrorPtr no_fd(fd_error);
    if (!lock) {
        give_up_on_logind(wait, no_fd.get());
        return;
    }
    // The work may have ended while logind answered: the lock then goes at once.
    if (wait.busy) wait.lock = std::move(lock);
}

void ask_for_lock(SessionWait& wait);

void on_system_bus(GObject*, GAsyncResult* result, gpointer data) {
    GError* error = nullptr;
    GObjectPtr<GDBusConnection> bus(g_bus_get_finish(result, &error));
    GErrorPtr failed(error);
    if (cancelled(failed)) return;
    SessionWait& wait = *static_cast<SessionWait*>(data);
    wait.asking = false;
    if (!bus) {
        give_up_on_logind(wait, failed.get());
        return;
    }
    // A system bus that goes away (restarted, say) must not end the program as GLib would,
    // with SIGTERM, which closes the window.
    g_dbus_connection_set_exit_on_close(bus.get(), FALSE);
    wait.system_bus = std::move(bus);
    if (wait.busy) ask_for_lock(wait);
}

// A delay lock: logind waits for it to be released (up to its InhibitDelayMaxSec) before it
// shuts down or suspends, and tells the desktop why.
void ask_for_lock(SessionWait& wait) {
    if (wait.no_logind || wait.asking || wait.lock) return;
    wait.asking = true;
    if (!wait.system_bus) {
        g_bus_get(G_BUS_TYPE_SYSTEM, wait.cancellable.get(), on_system_bus, &wait);
        return;
    }
    g_dbus_connection_call_with_unix_fd_list(
        wait.system_bus.get(), LOGIND_NAME, LOGIND_PATH, LOGIND_MANAGER, "Inhibit",
        g_variant_new("(ssss)", "shutdown:sleep", PROGRAM_NAME, SESSION_WAIT_REASON, "delay"),
        G_VARIANT_TYPE("(h)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, wait.cancellable.get(), on_lock,
        &wait);
}

void let_go(SessionWait& wait) {
    if (wait.cookie != 0)
        gtk_application_uninhibit(wait.application, std::exchange(wait.cookie, 0));
    wait.lock = {};  // a lock still being asked for goes as soon as it comes
}

void on_busy(SessionWait& wait, bool busy) {
    wait.busy = busy;
    if (!busy) {
        let_go(wait);
        return;
    }
    // GTK asks the session manager it found at start (GNOME's or Xfce's); without one it
    // returns 0, and no more is done.
    if (wait.cookie == 0) {
        wait.cookie = gtk_application_inhibit(wait.application,
                                              gtk_application_get_active_window(wait.application),
                                              GTK_APPLICATION_INHIBIT_LOGOUT, SESSION_WAIT_REASON);
    }
    ask_for_lock(wait);
}

// Everything is let go while the application can still say so; after it no work is told.
void stop(SessionWait& wait) {
    if (FileWork* work = std::exchange(wait.work, nullptr)) work->on_busy(nullptr);
    wait.busy = false;
    let_go(wait);
    g_cancellable_cancel(wait.cancellable.get());
    if (GtkApplication* application = std::exchange(wait.application, nullptr))
        g_signal_handler_disconnect(application, wait.shutdown_handler);
}

void on_shutdown(GApplication*, gpointer data) {
    stop(*static_cast<SessionWait*>(data));
}

}  // namespace

SessionWait::~SessionWait() {
    stop(*this);
}

void attach_session_wait(SessionWait& wait, GtkApplication* application, FileWork& work) {
    wait.application = application;
    wait.work = &work;
    wait.shutdown_handler =
        g_signal_connect(application, "shutdown", G_CALLBACK(on_shutdown), &wait);
    work.on_busy([&wait](bool busy) { on_busy(wait, busy); });
}

}  // namespace tarno_vesk
