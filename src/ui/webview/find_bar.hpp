// Finding text in the page: a small Persian bar above it, opened with Ctrl+F or F3.
#pragma once

#include <gtk/gtk.h>

namespace tarno_vesk {

struct Page;

struct FindBar {
    GtkSearchBar* bar = nullptr;
    GtkEditable* entry = nullptr;
    GtkLabel* count = nullptr;
};

// Puts the (hidden) find bar into the page's bars, right above the page.
void attach_find_bar(Page& page);

// Shows the bar with its text selected, ready to type.
void open_find_bar(Page& page);

// The next (or previous) match of what was searched last; opens the bar when it is closed.
void find_again(Page& page, bool backwards);

}  // namespace tarno_vesk
