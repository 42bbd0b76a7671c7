// Notifications that pages show (new Notification(...)) appear on the desktop through its
// notification service, org.freedesktop.Notifications on the session bus; a click on one brings
// the window forward and tells the page. Those of other sites name their site in the title, so
// that none passes for the program's own; a site shows at most five a minute, and the page hears
// that the rest closed.
#pragma once

#include <webkit/webkit.h>

#include <memory>
#include <string>
#include <vector>

#include "glib/gobject_ptr.hpp"
#include "page/site_notifications.hpp"

namespace tarno_vesk {

struct Page;

// A notification a page has shown.
struct ShownNotification {
    GObjectPtr<WebKitNotification> notification;
    std::string title;       // as the desktop shows it
    guint32 id = 0;          // the service's number for it, 0 until the service answers
    bool withdrawn = false;  // the page closed it before the service answered
    gulong closed_handler = 0;
};

struct DesktopNotifications {
    GObjectPtr<GDBusConnection> bus;  // once one notification has reached it
    guint subscription = 0;
    std::vector<std::shared_ptr<ShownNotification>> shown;
    NotificationLimit limit;

    DesktopNotifications() = default;
    DesktopNotifications(const DesktopNotifications&) = delete;
    DesktopNotifications& operator=(const DesktopNotifications&) = delete;
    ~DesktopNotifications();
};

void attach_desktop_notifications(Page& page);

}  // namespace tarno_vesk
