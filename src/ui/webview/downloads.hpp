// Downloads of the web view's pages: saved into the user's download folder under a name that
// takes no existing file's place, shown in the window while they run and once they end.
// Left to itself, WebKitGTK writes straight to the suggested name, fails on a name that is
// taken and then deletes the file that was there, and tells the user nothing; everything here
// goes beyond what the engine does.
#pragma once

#include <webkit/webkit.h>

namespace tarno_vesk {

// Takes up every download `session` starts (attachments, <a download>, blob: and data:
// addresses, the context menu's download entries) for the window of `web_view`. Call after
// attach_notices.
void attach_downloads(WebKitWebView* web_view, WebKitNetworkSession* session);

}  // namespace tarno_vesk
