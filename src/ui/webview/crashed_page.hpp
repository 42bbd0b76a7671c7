// The program's own page for a page whose web process kept crashing: once the page has been
// reloaded as often as it may be, the window says, in Persian, that the page stopped
// unexpectedly, and offers to load it again, instead of its last frame with nothing behind it.
#pragma once

#include <gtk/gtk.h>

namespace tarno_vesk {

struct Page;

struct CrashedPage {
    GtkWidget* shown = nullptr;  // over the page, while it is there
};

void attach_crashed_page(Page& page);

void show_crashed_page(Page& page);

// A load has started: the page is on its way back.
void hide_crashed_page(Page& page);

}  // namespace tarno_vesk
