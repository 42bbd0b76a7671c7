// The menu a right click opens over the page: only what works in this program, in Persian.
#pragma once

#include <gio/gio.h>
#include <webkit/webkit.h>

#include <optional>
#include <string>

#include "glib/gobject_ptr.hpp"

namespace tarno_vesk {

struct Page;

struct ContextMenu {
    GObjectPtr<GSimpleAction> insert_character;  // of the Unicode control characters' submenu
    // «افزودن به واژه‌نامه», with the number of the menu it was chosen in.
    GObjectPtr<GSimpleAction> add_word;
    // The menus opened so far: only the last one's word may be added.
    unsigned menus = 0;
    // The word under the pointer when the last menu opened, once the page's script world has
    // handed it over (`word_taken`); nothing when there was no word to add.
    bool word_taken = false;
    std::optional<std::string> word;
    bool add_when_taken = false;  // chosen before the word had come
};

// From here on the page's context menu keeps back, forward and reload; the editing entries of
// text fields; copying a selection, a link's address or an image; downloading a link or an
// image; the media controls that do something; emoji and the Unicode control characters.
// Entries that would open a window, stop a load or open developer tools are gone. Every label
// is Persian and the menu is laid out right to left. «افزودن به واژه‌نامه» over
// a misspelt word adds the word that was under the pointer when the menu opened to the user's
// personal dictionary, for good.
void attach_context_menu(Page& page, WebKitUserContentManager* content);

}  // namespace tarno_vesk
