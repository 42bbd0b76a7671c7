// A file or a text dropped on the page where the page does not take it: nothing happens. The
// engine would otherwise open the file in place of the application, losing what was typed.
#pragma once

#include <webkit/webkit.h>

namespace tarno_vesk {

struct Page;

void attach_stray_drops(Page& page, WebKitUserContentManager* content);

}  // namespace tarno_vesk
