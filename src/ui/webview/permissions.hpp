// Sites asking for a permission (notifications, location, camera, microphone, the clipboard and
// whatever else the engine asks about): a Persian question in the window, answered once per
// site and kind and remembered in the profile folder.
#pragma once

#include <webkit/webkit.h>

#include <string>

namespace tarno_vesk {

// Takes over the web view's permission requests and permission queries, with the answers kept
// in `profile_folder`. Call before the first page loads.
void attach_permissions(WebKitWebView* web_view, const std::string& profile_folder);

}  // namespace tarno_vesk
