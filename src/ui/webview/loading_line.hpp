// The thin line at the top of the page that shows a load under way, as GNOME Web shows it: a
// load that takes longer than a moment is never a bare white window, and a quick one shows
// nothing at all.
#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include "glib/gobject_ptr.hpp"

namespace tarno_vesk {

struct Page;

struct LoadingLine {
    GtkProgressBar* bar = nullptr;
    SourceId show_later;  // while a load has not yet taken long enough to show it
};

// Puts the line over the top of the page (`page.stage`).
void attach_loading_line(Page& page);

// A load event of the top frame; `own_page` when the load is one of the program's own pages,
// which never shows the line.
void loading_line_load_changed(Page& page, WebKitLoadEvent event, bool own_page);

}  // namespace tarno_vesk
