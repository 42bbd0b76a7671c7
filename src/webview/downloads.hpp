// Downloads of the web view's pages: saved into the user's download folder under a name that
// takes no existing file's place, shown in the window while they run and once they end.
#pragma once

#include <webkit/webkit.h>

namespace tarno_vesk {

// Takes up every download `session` starts (attachments, <a download>, blob: and data:
// addresses, the context menu's download entries) for the window of `web_view`. Call after
// attach_notices.
void attach_downloads(WebKitWebView* web_view, WebKitNetworkSession* session);

}  // namespace tarno_vesk
