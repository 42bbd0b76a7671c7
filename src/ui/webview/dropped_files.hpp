// Files dropped on the page from another program (a file manager), handed to the page by the
// program where the engine hands it none (see engine_quirks.hpp). Each file is measured before it
// is read: what would take the drop past the limit is left out, and the window says so.
#pragma once

#include <webkit/webkit.h>

namespace tarno_vesk {

struct Page;

void attach_dropped_files(Page& page, WebKitUserContentManager* content);

}  // namespace tarno_vesk
