// Sites asking for a permission (notifications, location, camera, microphone, the clipboard and
// whatever else the engine asks about): a Persian question in the window, answered once per
// site and kind and remembered in the profile folder.
#pragma once

#include <webkit/webkit.h>

#include <memory>
#include <string>
#include <vector>

#include "glib/gobject_ptr.hpp"
#include "settings/held_settings.hpp"
#include "webview/notices.hpp"

namespace tarno_vesk {

struct Page;

// A request waiting for the user's answer.
struct PendingPermission {
    GObjectPtr<WebKitPermissionRequest> request;
    std::string origin;
    std::vector<std::string> kinds;  // as kept in the store
    NoticeHandle notice;
};

struct Permissions {
    WebKitWebContext* context = nullptr;
    GObjectPtr<GSimpleAction> show_kept;  // the dialog of the site's kept answers
    HeldSettings* held = nullptr;         // the answers kept, the page's own
    std::string document_origin;          // of the top frame's document; empty when it has none
    std::vector<std::shared_ptr<PendingPermission>> pending;

    Permissions() = default;
    Permissions(const Permissions&) = delete;
    Permissions& operator=(const Permissions&) = delete;
    ~Permissions();  // what is still pending is denied
};

// Takes over the page's permission requests and permission queries, with the answers kept in
// the profile folder. Call before the first page loads.
void attach_permissions(Page& page);

// A new document is in the top frame: what the one before asked and was not answered is
// denied, its questions go, and the new one's origin is what requests are asked for.
void permissions_document_changed(Page& page);

// The web process has ended: what is pending is denied.
void permissions_document_gone(Page& page);

// The answers kept for the site of the page shown, each with its kind, in a small dialog over
// the window where each can be reset: the site is then asked again the next time.
void show_site_permissions(Page& page);

}  // namespace tarno_vesk
