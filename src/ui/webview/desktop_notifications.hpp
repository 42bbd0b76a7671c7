// Notifications that pages show (new Notification(...)) appear on the desktop through its
// notification service, org.freedesktop.Notifications on the session bus; a click on one brings
// the window forward and tells the page.
#pragma once

#include <webkit/webkit.h>

#include <memory>
#include <vector>

#include "glib/gobject_ptr.hpp"

namespace tarno_vesk {

struct Page;

// A notification a page has shown.
struct ShownNotification {
    GObjectPtr<WebKitNotification> notification;
    guint32 id = 0;          // the service's number for it, 0 until the service answers
    bool withdrawn = false;  // the page closed it before the service answered
    gulong closed_handler = 0;
};

struct DesktopNotifications {
    GObjectPtr<GDBusConnection> bus;  // once one notification has reached it
    guint subscription = 0;
    std::vector<std::shared_ptr<ShownNotification>> shown;

    DesktopNotifications() = default;
    DesktopNotifications(const DesktopNotifications&) = delete;
    DesktopNotifications& operator=(const DesktopNotifications&) = delete;
    ~DesktopNotifications();
};

void attach_desktop_notifications(Page& page);

}  // namespace tarno_vesk
