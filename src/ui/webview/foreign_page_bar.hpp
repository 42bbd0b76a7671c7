// The bar that says, above the page, that the page shown is not the application's.
#pragma once

#include <gtk/gtk.h>

namespace tarno_vesk {

struct Page;

struct ForeignPageBar {
    GtkRevealer* revealer = nullptr;
    GtkLabel* address = nullptr;
};

// Adds the bar to the top of the page. It shows whenever the top frame holds a page of another
// site, with that page's address and a way back to the application, and goes away by itself
// once the application is shown again.
void attach_foreign_page_bar(Page& page);

// A new document is in place: the bar shows or goes.
void update_foreign_page_bar(Page& page);

}  // namespace tarno_vesk
