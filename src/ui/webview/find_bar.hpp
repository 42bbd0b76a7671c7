// Finding text in the page: a small Persian bar above it, opened with Ctrl+F or F3.
#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

namespace tarno_vesk {

// Puts the (hidden) find bar into `content`, right above the web view.
void attach_find_bar(WebKitWebView* web_view, GtkBox* content);

// Shows the bar with its text selected, ready to type.
void open_find_bar(WebKitWebView* web_view);

// The next (or previous) match of what was searched last; opens the bar when it is closed.
void find_again(WebKitWebView* web_view, bool backwards);

}  // namespace tarno_vesk
