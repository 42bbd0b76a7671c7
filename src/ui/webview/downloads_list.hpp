// The list of what was downloaded during this run, with a way to open each file or show it in
// its folder: every saved file stays within reach after its notice has gone.
#pragma once

#include <gtk/gtk.h>

#include "webview/downloads.hpp"

namespace tarno_vesk {

void show_downloads_list(const Downloads& downloads, GtkWindow* parent);

}  // namespace tarno_vesk
