// Notifications that pages show (new Notification(...)) appear on the desktop through its
// notification service, org.freedesktop.Notifications on the session bus; a click on one brings
// the window forward and tells the page.
#pragma once

#include <webkit/webkit.h>

namespace tarno_vesk {

void attach_desktop_notifications(WebKitWebView* web_view);

}  // namespace tarno_vesk
