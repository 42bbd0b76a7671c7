// While the program has work on files under way (a backup or the settings being written, or a
// text the page is still handing over for them), it asks the session to wait for it: the
// desktop's session manager to ask the user before logging out (gtk_application_inhibit), and
// logind to hold shutdown and sleep back until the work is done (a delay lock, held as the file
// descriptor logind hands out). Both are let go as soon as the work is idle again, and never
// taken while it is. Without a session manager, a system bus or logind (a bare X server, CI)
// the program works as without them, with one debug line at most.
#pragma once

#include <gio/gio.h>
#include <gtk/gtk.h>

#include "glib/gobject_ptr.hpp"
#include "platform/unique_fd.hpp"

namespace tarno_vesk {

class FileWork;

// What the session is told while the work is under way.
inline constexpr const char* SESSION_WAIT_REASON = "در حال ذخیرهٔ نسخهٔ پشتیبان";

struct SessionWait {
    GtkApplication* application = nullptr;  // until it shuts down
    FileWork* work = nullptr;               // whose work is waited for, until then too
    gulong shutdown_handler = 0;
    bool busy = false;  // as the file work told last
    guint cookie = 0;   // of the session manager's wait, while it waits
    GObjectPtr<GCancellable> cancellable{g_cancellable_new()};  // of the calls to logind
    GObjectPtr<GDBusConnection> system_bus;
    bool asking = false;      // for the system bus or a lock, not answered yet
    bool no_logind = false;   // no system bus, or no logind on it: not asked again
    platform::UniqueFd lock;  // logind's delay lock, released by closing it

    SessionWait() = default;
    SessionWait(const SessionWait&) = delete;
    SessionWait& operator=(const SessionWait&) = delete;
    ~SessionWait();
};

// From now until `application` shuts down, the session waits while `work` is busy.
void attach_session_wait(SessionWait& wait, GtkApplication* application, FileWork& work);

}  // namespace tarno_vesk
