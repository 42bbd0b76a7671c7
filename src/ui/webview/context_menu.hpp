// The menu a right click opens over the page: only what works in this program, in Persian.
#pragma once

#include <gio/gio.h>

#include "glib/gobject_ptr.hpp"

namespace tarno_vesk {

struct Page;

struct ContextMenu {
    GObjectPtr<GSimpleAction> insert_character;  // of the Unicode control characters' submenu
};

// From here on the page's context menu keeps back, forward and reload; the editing entries of
// text fields; copying a selection, a link's address or an image; downloading a link or an
// image; the media controls that do something; emoji and the Unicode control characters.
// Entries that would open a window, stop a load or open developer tools are gone. Every label
// is Persian and the menu is laid out right to left.
void attach_context_menu(Page& page);

}  // namespace tarno_vesk
