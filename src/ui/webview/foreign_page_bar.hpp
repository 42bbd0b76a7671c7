// The bar that says, above the page, that the page shown is not the application's.
#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

namespace tarno_vesk {

// Adds the bar to the top of `content`, above the web view. It shows whenever the top frame
// holds a page of another site, with that page's address and a way back to the application,
// and goes away by itself once the application is shown again.
void attach_foreign_page_bar(WebKitWebView* web_view, GtkBox* content);

}  // namespace tarno_vesk
