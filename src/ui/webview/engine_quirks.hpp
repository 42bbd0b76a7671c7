// Workarounds for behaviours of WebKitGTK and GTK that the program cannot leave as they are,
// all in this one place. Each is applied only where the behaviour shows, on the versions that
// have it, and names the versions it was seen with; tests/ui/webview/engine_quirks_test.cpp
// tells when a version no longer has it.
#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "glib/gobject_ptr.hpp"

namespace tarno_vesk {

// Chooses how the window and the pages are drawn, before GTK and WebKit start. Returns false
// where pages are to be composited on the processor.
bool choose_rendering();

// The window's own quirks: keys that would open GTK's inspector, a title bar mirrored in a
// right-to-left session, menus drawn without a compositor.
void apply_window_quirks(GtkWindow* window);

// The web view's own quirks: the pinch gesture that zooms the page.
void apply_web_view_quirks(WebKitWebView* web_view);

// The text of a page's string in UTF-8, as bytes (a NUL inside must not cut it short), with
// each lone UTF-16 surrogate as U+FFFD.
GBytesPtr text_bytes(JSCValue* text);

// Whether a load of `started` (http or https) that committed as `committed` was a port the
// engine refuses, turned into an empty page without a load failure.
bool refused_port_shown_blank(std::string_view started, std::string_view committed);
// Whether the engine installed here is one that does so.
bool engine_shows_refused_port_blank();

// Gives each button inside `root` its own label as its accessible name, and a close button
// without a label «بستن».
void name_buttons_plainly(GtkWidget* root);

// The engine's context menu entry `item` with a Persian `label`, usable or not and checked or
// not as the engine's own entry is.
WebKitContextMenuItem* relabelled_context_menu_item(WebKitContextMenuItem* item,
                                                    WebKitContextMenuAction action,
                                                    const char* label);

// Makes the context menu the engine is about to show open toward the text in a right-to-left
// layout: its right edge at the pointer.
void anchor_context_menu_toward_text(WebKitWebView* web_view);

// Whether the engine gives a page the files dropped on it from another program.
bool engine_gives_pages_dropped_files();

// A modal dialog over `main` that never keeps the main window from closing.
void let_main_window_close_under(GtkWindow* dialog);

// What a download the engine calls finished must have on disk to be whole: the size the
// server announced, and whether it sent the body encoded (then no size can be held against it).
struct AnnouncedSize {
    std::uint64_t length = 0;  // 0 when none was announced
    bool encoded = false;
};
AnnouncedSize announced_download_size(WebKitDownload* download);

// Whether the file `written` of a download with `announced` came short of it.
bool download_cut_short(const AnnouncedSize& announced, const std::string& written);

}  // namespace tarno_vesk
