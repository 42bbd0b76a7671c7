/*
 * Puts a search bar above each page and drives the web view's find controller from it.
 * attach_find_bar builds the widgets, stores them in page.find_bar and connects the entry's and
 * the controller's signals. Typing runs search, which highlights matches and asks for a count.
 * Enter, Shift+Enter and the arrow buttons run step. The count comes back later through on_counted
 * or on_failed, which write the count label. open_find_bar and find_again read page.find_bar, so
 * attach_find_bar has to run before either of them.
 */
#include "webview/find_bar.hpp"

#include <string>

#include "text/persian_digits.hpp"
#include "webview/page.hpp"
#include "window/accessible_name.hpp"

namespace tarno_vesk {
namespace {

// The formatter miscounts the width of the zero-width non-joiner.
// clang-format off
constexpr const char* BAR_NAME = "جستجو در صفحه";
constexpr const char* ENTRY_NAME = "متن جستجو";
constexpr const char* PREVIOUS = "مورد قبلی (Shift+Enter)";
constexpr const char* PREVIOUS_NAME = "مورد قبلی";
constexpr const char* NEXT = "مورد بعدی (Enter)";
constexpr const char* NEXT_NAME = "مورد بعدی";
constexpr const char* CLOSE = "بستن (Esc)";
constexpr const char* CLOSE_NAME = "بستن نوار جستجو";
constexpr const char* NOT_FOUND = "پیدا نشد";
constexpr const char* MATCHES = " مورد";
// clang-format on

// Case is ignored, and with it, wherever WebKit's search allows, the marks (harakat) that
// Persian text may carry.
constexpr WebKitFindOptions OPTIONS =
    WebKitFindOptions(WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND);
// Both the highlighting search and the separate count are asked for at most this many matches.
constexpr guint MAX_MATCHES = 1000;

// The controller belongs to the web view, so every call here reaches the same controller and the
// text it remembers.
WebKitFindController* finder(const Page& page) {
    return webkit_web_view_get_find_controller(page.web_view);
}

// An empty entry ends the search, which clears the highlights, and blanks the count label. Any
// other text starts a new search and a count.
void search(Page& page) {
    const char* text = gtk_editable_get_text(page.find_bar.entry);
    if (text == nullptr || text[0] == '\0') {
        webkit_find_controller_search_finish(finder(page));
        gtk_label_set_text(page.find_bar.count, "");
        return;
    }
    webkit_find_controller_search(finder(page), text, OPTIONS, MAX_MATCHES);
    // The count is a separate request: its answer comes later through counted-matches, not from
    // this call.
    webkit_find_controller_count_matches(finder(page), text, OPTIONS, MAX_MATCHES);
}

// If the entry changed since the last search (for example a few letters typed and then Enter),
// this starts a fresh search instead of stepping through the old matches.
void step(Page& page, bool backwards) {
    const char* text = gtk_editable_get_text(page.find_bar.entry);
    if (text == nullptr || text[0] == '\0') return;
    // The controller only steps through the text last searched for.
    if (g_strcmp0(webkit_find_controller_get_search_text(finder(page)), text) != 0) {
        search(page);
        return;
    }
    if (backwards) {
        webkit_find_controller_search_previous(finder(page));
    } else {
        webkit_find_controller_search_next(finder(page));
    }
}

// Focus goes back to the web view so that the keys typed next reach the page again and not the
// hidden entry.
void close_bar(Page& page) {
    gtk_search_bar_set_search_mode(page.find_bar.bar, FALSE);
    webkit_find_controller_search_finish(finder(page));
    gtk_widget_grab_focus(GTK_WIDGET(page.web_view));
}

void on_counted(WebKitFindController*, guint matches, gpointer page) {
    // For example 12 matches gives persian_number(12) followed by MATCHES, and 0 gives NOT_FOUND.
    std::string text = matches == 0 ? NOT_FOUND : persian_number(matches) + MATCHES;
    gtk_label_set_text(static_cast<Page*>(page)->find_bar.count, text.c_str());
}

void on_failed(WebKitFindController*, gpointer page) {
    // A failed search sets the label right away, without waiting for any count.
    gtk_label_set_text(static_cast<Page*>(page)->find_bar.count, NOT_FOUND);
}

// These handlers get the Page pointer that page_connect passed and hand it on to search, step or
// close_bar.
void on_changed(GtkSearchEntry*, gpointer page) {
    search(*static_cast<Page*>(page));
}
void on_next(GtkWidget*, gpointer page) {
    step(*static_cast<Page*>(page), false);
}
void on_previous(GtkWidget*, gpointer page) {
    step(*static_cast<Page*>(page), true);
}
void on_stop(GtkWidget*, gpointer page) {
    close_bar(*static_cast<Page*>(page));
}

// Shift+Enter in the entry: the previous match (plain Enter is "activate").
gboolean on_entry_key(GtkEventControllerKey*, guint keyval, guint, GdkModifierType state,
                      gpointer page) {
    // Any key other than Return or keypad Enter held with Shift returns FALSE, so the entry
    // handles it as usual. Returning TRUE stops the key, so Shift+Enter does not also fire
    // "activate" and step forward.
    if ((keyval != GDK_KEY_Return && keyval != GDK_KEY_KP_Enter) || !(state & GDK_SHIFT_MASK)) {
        return FALSE;
    }
    step(*static_cast<Page*>(page), true);
    return TRUE;
}

// The tooltip shows the shortcut, and the accessible name is the bare label without it.
GtkWidget* icon_button(Page& page, const char* icon, const char* tooltip, const char* label,
                       GCallback callback) {
    GtkWidget* button = gtk_button_new_from_icon_name(icon);
    gtk_widget_set_tooltip_text(button, tooltip);
    set_accessible_name(button, label);
    gtk_widget_add_css_class(button, "flat");
    page_connect(page, button, "clicked", callback);
    return button;
}

}  // namespace

void attach_find_bar(Page& page) {
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    gtk_widget_set_direction(row, GTK_TEXT_DIR_RTL);

    GtkWidget* entry = gtk_search_entry_new();
    g_object_set(entry, "placeholder-text", BAR_NAME, nullptr);
    set_accessible_name(entry, ENTRY_NAME);
    // The width is 280 pixels, and -1 leaves the height at the entry's natural height.
    gtk_widget_set_size_request(entry, 280, -1);
    GtkWidget* count = gtk_label_new("");
    gtk_widget_add_css_class(count, "dim-label");
    // The spacer expands and pushes the close button to the far end of the row.
    GtkWidget* spacer = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_widget_set_hexpand(spacer, TRUE);
    // In a right-to-left row "up" and "down" still read as previous and next.
    for (GtkWidget* child :
         {entry,
          icon_button(page, "go-up-symbolic", PREVIOUS, PREVIOUS_NAME, G_CALLBACK(on_previous)),
          icon_button(page, "go-down-symbolic", NEXT, NEXT_NAME, G_CALLBACK(on_next)), count,
          spacer,
          icon_button(page, "window-close-symbolic", CLOSE, CLOSE_NAME, G_CALLBACK(on_stop))}) {
        gtk_box_append(GTK_BOX(row), child);
    }

    GtkWidget* bar = gtk_search_bar_new();
    set_accessible_name(bar, BAR_NAME);
    gtk_search_bar_set_child(GTK_SEARCH_BAR(bar), row);
    gtk_search_bar_connect_entry(GTK_SEARCH_BAR(bar), GTK_EDITABLE(entry));
    gtk_widget_add_css_class(bar, "find-bar");
    gtk_box_append(page.bars, bar);
    // The bar, entry and label are saved for the other functions here. The bar starts hidden until
    // search mode is turned on.
    page.find_bar = {GTK_SEARCH_BAR(bar), GTK_EDITABLE(entry), GTK_LABEL(count)};

    page_connect(page, entry, "search-changed", G_CALLBACK(on_changed));
    // Plain Enter in the entry goes to the next match, the same as the down button.
    page_connect(page, entry, "activate", G_CALLBACK(on_next));
    page_connect(page, entry, "next-match", G_CALLBACK(on_next));
    page_connect(page, entry, "previous-match", G_CALLBACK(on_previous));
    page_connect(page, entry, "stop-search", G_CALLBACK(on_stop));
    GtkEventController* keys = gtk_event_controller_key_new();
    // The capture phase lets on_entry_key see Shift+Enter before the entry turns it into
    // "activate".
    gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
    gtk_widget_add_controller(entry, keys);
    page_connect(page, keys, "key-pressed", G_CALLBACK(on_entry_key));

    WebKitFindController* controller = finder(page);
    page_connect(page, controller, "counted-matches", G_CALLBACK(on_counted));
    page_connect(page, controller, "failed-to-find-text", G_CALLBACK(on_failed));
}

void open_find_bar(Page& page) {
    gtk_search_bar_set_search_mode(page.find_bar.bar, TRUE);
    gtk_widget_grab_focus(GTK_WIDGET(page.find_bar.entry));
    // Selecting from 0 to -1 covers all the text, so typing replaces the last search.
    gtk_editable_select_region(page.find_bar.entry, 0, -1);
}

void find_again(Page& page, bool backwards) {
    // When the bar is hidden, opening it is the whole action: F3 on a closed bar shows it and does
    // not move to a match.
    if (!gtk_search_bar_get_search_mode(page.find_bar.bar)) {
        open_find_bar(page);
        return;
    }
    step(page, backwards);
}

}  // namespace tarno_vesk
