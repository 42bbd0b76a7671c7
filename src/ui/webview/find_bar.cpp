#include "webview/find_bar.hpp"

#include <string>

namespace tarno_vesk {
namespace {

constexpr const char* FIND_BAR_KEY = "tarno-vesk-find-bar";
constexpr const char* PLACEHOLDER = "جستجو در صفحه";
constexpr const char* PREVIOUS = "مورد قبلی (Shift+Enter)";
constexpr const char* NEXT = "مورد بعدی (Enter)";
constexpr const char* CLOSE = "بستن (Esc)";
constexpr const char* NOT_FOUND = "پیدا نشد";
constexpr const char* MATCHES = " مورد";

// Case is ignored, and with it, wherever WebKit's search allows, the marks (harakat) that
// Persian text may carry.
constexpr WebKitFindOptions OPTIONS =
    WebKitFindOptions(WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND);
constexpr guint MAX_MATCHES = 1000;

struct FindBar {
    WebKitWebView* web_view;
    GtkRevealer* revealer;
    GtkEditable* entry;
    GtkLabel* count;
};

FindBar& bar_of(WebKitWebView* web_view) {
    return *static_cast<FindBar*>(g_object_get_data(G_OBJECT(web_view), FIND_BAR_KEY));
}

WebKitFindController* finder(const FindBar& bar) {
    return webkit_web_view_get_find_controller(bar.web_view);
}

// "12" in Persian digits.
std::string persian_number(guint n) {
    static constexpr const char* DIGITS[] = {"۰", "۱", "۲", "۳", "۴", "۵", "۶", "۷", "۸", "۹"};
    std::string ascii = std::to_string(n);
    std::string out;
    for (char c : ascii)
        out += DIGITS[c - '0'];
    return out;
}

void search(FindBar& bar) {
    const char* text = gtk_editable_get_text(bar.entry);
    if (text == nullptr || text[0] == '\0') {
        webkit_find_controller_search_finish(finder(bar));
        gtk_label_set_text(bar.count, "");
        return;
    }
    webkit_find_controller_search(finder(bar), text, OPTIONS, MAX_MATCHES);
    webkit_find_controller_count_matches(finder(bar), text, OPTIONS, MAX_MATCHES);
}

void step(FindBar& bar, bool backwards) {
    const char* text = gtk_editable_get_text(bar.entry);
    if (text == nullptr || text[0] == '\0') return;
    // The controller only steps through the text last searched for.
    if (g_strcmp0(webkit_find_controller_get_search_text(finder(bar)), text) != 0) {
        search(bar);
        return;
    }
    if (backwards) {
        webkit_find_controller_search_previous(finder(bar));
    } else {
        webkit_find_controller_search_next(finder(bar));
    }
}

void close_bar(FindBar& bar) {
    gtk_revealer_set_reveal_child(bar.revealer, FALSE);
    webkit_find_controller_search_finish(finder(bar));
    gtk_widget_grab_focus(GTK_WIDGET(bar.web_view));
}

void on_counted(WebKitFindController*, guint matches, gpointer data) {
    auto& bar = *static_cast<FindBar*>(data);
    std::string text = matches == 0 ? NOT_FOUND : persian_number(matches) + MATCHES;
    gtk_label_set_text(bar.count, text.c_str());
}

void on_failed(WebKitFindController*, gpointer data) {
    gtk_label_set_text(static_cast<FindBar*>(data)->count, NOT_FOUND);
}

void on_changed(GtkSearchEntry*, gpointer data) {
    search(*static_cast<FindBar*>(data));
}
void on_activate(GtkSearchEntry*, gpointer data) {
    step(*static_cast<FindBar*>(data), false);
}
void on_next(GtkWidget*, gpointer data) {
    step(*static_cast<FindBar*>(data), false);
}
void on_previous(GtkWidget*, gpointer data) {
    step(*static_cast<FindBar*>(data), true);
}
void on_stop(GtkWidget*, gpointer data) {
    close_bar(*static_cast<FindBar*>(data));
}

// Shift+Enter in the entry: the previous match (plain Enter is "activate").
gboolean on_entry_key(GtkEventControllerKey*, guint keyval, guint, GdkModifierType state,
                      gpointer data) {
    if ((keyval != GDK_KEY_Return && keyval != GDK_KEY_KP_Enter) || !(state & GDK_SHIFT_MASK)) {
        return FALSE;
    }
    step(*static_cast<FindBar*>(data), true);
    return TRUE;
}

GtkWidget* icon_button(const char* icon, const char* tooltip, GCallback callback, FindBar* bar) {
    GtkWidget* button = gtk_button_new_from_icon_name(icon);
    gtk_widget_set_tooltip_text(button, tooltip);
    gtk_widget_add_css_class(button, "flat");
    g_signal_connect(button, "clicked", callback, bar);
    return button;
}

}  // namespace

void attach_find_bar(WebKitWebView* web_view, GtkBox* content) {
    auto* bar = new FindBar{web_view, nullptr, nullptr, nullptr};
    g_object_set_data_full(G_OBJECT(web_view), FIND_BAR_KEY, bar,
                           [](gpointer p) { delete static_cast<FindBar*>(p); });

    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    gtk_widget_set_direction(row, GTK_TEXT_DIR_RTL);
    gtk_widget_add_css_class(row, "find-bar");

    GtkWidget* entry = gtk_search_entry_new();
    g_object_set(entry, "placeholder-text", PLACEHOLDER, nullptr);
    gtk_widget_set_size_request(entry, 280, -1);
    GtkWidget* count = gtk_label_new("");
    gtk_widget_add_css_class(count, "dim-label");
    GtkWidget* spacer = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_widget_set_hexpand(spacer, TRUE);
    // In a right-to-left row "up" and "down" still read as previous and next.
    for (GtkWidget* child :
         {entry, icon_button("go-up-symbolic", PREVIOUS, G_CALLBACK(on_previous), bar),
          icon_button("go-down-symbolic", NEXT, G_CALLBACK(on_next), bar), count, spacer,
          icon_button("window-close-symbolic", CLOSE, G_CALLBACK(on_stop), bar)}) {
        gtk_box_append(GTK_BOX(row), child);
    }

    GtkWidget* revealer = gtk_revealer_new();
    gtk_revealer_set_child(GTK_REVEALER(revealer), row);
    gtk_box_insert_child_after(content, revealer,
                               gtk_widget_get_prev_sibling(GTK_WIDGET(web_view)));
    bar->revealer = GTK_REVEALER(revealer);
    bar->entry = GTK_EDITABLE(entry);
    bar->count = GTK_LABEL(count);

    g_signal_connect(entry, "search-changed", G_CALLBACK(on_changed), bar);
    g_signal_connect(entry, "activate", G_CALLBACK(on_activate), bar);
    g_signal_connect(entry, "next-match", G_CALLBACK(on_next), bar);
    g_signal_connect(entry, "previous-match", G_CALLBACK(on_previous), bar);
    g_signal_connect(entry, "stop-search", G_CALLBACK(on_stop), bar);
    GtkEventController* keys = gtk_event_controller_key_new();
    gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
    g_signal_connect(keys, "key-pressed", G_CALLBACK(on_entry_key), bar);
    gtk_widget_add_controller(entry, keys);

    WebKitFindController* controller = webkit_web_view_get_find_controller(web_view);
    g_signal_connect(controller, "counted-matches", G_CALLBACK(on_counted), bar);
    g_signal_connect(controller, "failed-to-find-text", G_CALLBACK(on_failed), bar);
}

void open_find_bar(WebKitWebView* web_view) {
    FindBar& bar = bar_of(web_view);
    gtk_revealer_set_reveal_child(bar.revealer, TRUE);
    gtk_widget_grab_focus(GTK_WIDGET(bar.entry));
    gtk_editable_select_region(bar.entry, 0, -1);
}

void find_again(WebKitWebView* web_view, bool backwards) {
    FindBar& bar = bar_of(web_view);
    if (!gtk_revealer_get_reveal_child(bar.revealer)) {
        open_find_bar(web_view);
        return;
    }
    step(bar, backwards);
}

}  // namespace tarno_vesk
