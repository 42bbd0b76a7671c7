#include "webview/context_menu.hpp"

#include <string>
#include <vector>

#include "shell/main_window.hpp"
#include "webview/gobject_ptr.hpp"

namespace tarno_vesk {
namespace {

struct Entry {
    WebKitContextMenuAction action;
    const char* label;
};

struct ControlCharacter {
    const char* character;
    const char* label;
};

// The engine's entries that stay, in the engine's order, each with its Persian label (the
// engine has no Persian translation). Every entry not listed is dropped: opening a link, an
// image or a frame in a new window (no window ever opens here), Stop, the inspector, spelling
// (it is off) and whatever else would do nothing.
// The formatter miscounts the width of the zero-width non-joiner.
// clang-format off
constexpr Entry ENTRIES[] = {
    {WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, "عقب"},
    {WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD, "جلو"},
    {WEBKIT_CONTEXT_MENU_ACTION_RELOAD, "بارگذاری دوباره"},
    {WEBKIT_CONTEXT_MENU_ACTION_CUT, "برش"},
    {WEBKIT_CONTEXT_MENU_ACTION_COPY, "رونوشت"},
    {WEBKIT_CONTEXT_MENU_ACTION_PASTE, "چسباندن"},
    {WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT, "چسباندن بدون قالب"},
    {WEBKIT_CONTEXT_MENU_ACTION_DELETE, "حذف"},
    {WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL, "انتخاب همه"},
    {WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD, "رونوشت نشانی پیوند"},
    {WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK, "بارگیری پیوند"},
    {WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD, "رونوشت تصویر"},
    {WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_URL_TO_CLIPBOARD, "رونوشت نشانی تصویر"},
    {WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK, "بارگیری تصویر"},
    {WEBKIT_CONTEXT_MENU_ACTION_MEDIA_PLAY, "پخش"},
    {WEBKIT_CONTEXT_MENU_ACTION_MEDIA_PAUSE, "مکث"},
    {WEBKIT_CONTEXT_MENU_ACTION_MEDIA_MUTE, "بی‌صدا"},
    {WEBKIT_CONTEXT_MENU_ACTION_TOGGLE_MEDIA_CONTROLS, "نمایش کنترل‌ها"},
    {WEBKIT_CONTEXT_MENU_ACTION_ENTER_VIDEO_FULLSCREEN, "تمام‌صفحه"},
    {WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI, "درج شکلک"},
};

constexpr const char* CONTROL_CHARACTERS_LABEL = "درج نویسهٔ کنترلی یونیکد";
// In the order of the engine's own submenu.
constexpr ControlCharacter CONTROL_CHARACTERS[] = {
    {"\u200E", "نشانهٔ چپ‌به‌راست"},
    {"\u200F", "نشانهٔ راست‌به‌چپ"},
    {"\u202A", "آغاز جاسازی چپ‌به‌راست"},
    {"\u202B", "آغاز جاسازی راست‌به‌چپ"},
    {"\u202D", "آغاز جایگزینی چپ‌به‌راست"},
    {"\u202E", "آغاز جایگزینی راست‌به‌چپ"},
    {"\u202C", "پایان جاسازی یا جایگزینی"},
    {"\u200B", "فاصلهٔ بی‌پهنا"},
    {"\u200D", "اتصال بی‌پهنا"},
    {"\u200C", "نیم‌فاصله"},
};
// clang-format on

constexpr const char* WATCHED_KEY = "tarno-vesk-right-to-left";

const char* label_of(WebKitContextMenuAction action) {
    for (const Entry& entry : ENTRIES) {
        if (entry.action == action) return entry.label;
    }
    return nullptr;
}

// Whether an entry can act now (Back with nowhere to go, Cut with nothing selected) and whether a
// toggle is on (a muted video's Mute) only the engine's own item knows: an item made anew from a
// stock action is enabled and unchecked. WebKitGTK 2.50 gives the new item a GSimpleAction that
// takes the engine's state; WebKitGTK 2.54 gives it a WebKitContextMenuGAction, which is enabled
// for good. So an entry that cannot act is an inert one of our own, disabled whatever the engine's
// action class, and a toggle's state is passed on through the GAction interface.
WebKitContextMenuItem* unusable_item(GAction* engine, const char* label) {
    std::string name = std::string("unusable-") + g_action_get_name(engine);
    auto action = adopt(g_simple_action_new(name.c_str(), nullptr));
    g_simple_action_set_enabled(action.get(), FALSE);
    return webkit_context_menu_item_new_from_gaction(G_ACTION(action.get()), label, nullptr);
}

void copy_toggle_state(GAction* engine, WebKitContextMenuItem* ours) {
    GAction* target = webkit_context_menu_item_get_gaction(ours);
    const GVariantType* type = g_action_get_state_type(engine);
    const GVariantType* target_type = target ? g_action_get_state_type(target) : nullptr;
    if (type == nullptr || target_type == nullptr || !g_variant_type_equal(type, target_type)) {
        return;
    }
    GVariant* state = g_action_get_state(engine);
    g_action_change_state(target, state);
    g_variant_unref(state);
}

void on_insert_control_character(GSimpleAction*, GVariant* character, gpointer web_view) {
    webkit_web_view_execute_editing_command_with_argument(WEBKIT_WEB_VIEW(web_view), "InsertText",
                                                          g_variant_get_string(character, nullptr));
}

// The engine's submenu of these characters cannot be relabelled (its entries are no stock
// actions), so this one is ours and types the character itself, as the engine's would.
WebKitContextMenuItem* control_characters_item(WebKitWebView* web_view) {
    auto action = adopt(g_simple_action_new("insert-control-character", G_VARIANT_TYPE_STRING));
    g_signal_connect_object(action.get(), "activate", G_CALLBACK(on_insert_control_character),
                            web_view, GConnectFlags(0));
    auto submenu = adopt(webkit_context_menu_new());
    for (const ControlCharacter& entry : CONTROL_CHARACTERS) {
        webkit_context_menu_append(submenu.get(), webkit_context_menu_item_new_from_gaction(
                                                      G_ACTION(action.get()), entry.label,
                                                      g_variant_new_string(entry.character)));
    }
    return webkit_context_menu_item_new_with_submenu(CONTROL_CHARACTERS_LABEL, submenu.get());
}

// The item that takes the place of the engine's `item`, or null when it goes.
WebKitContextMenuItem* replacement_of(WebKitWebView* web_view, WebKitContextMenuItem* item) {
    WebKitContextMenuAction action = webkit_context_menu_item_get_stock_action(item);
    if (action == WEBKIT_CONTEXT_MENU_ACTION_UNICODE) return control_characters_item(web_view);
    const char* label = label_of(action);
    if (label == nullptr) return nullptr;
    GAction* engine = webkit_context_menu_item_get_gaction(item);
    if (engine != nullptr && !g_action_get_enabled(engine)) return unusable_item(engine, label);
    WebKitContextMenuItem* ours =
        webkit_context_menu_item_new_from_stock_action_with_label(action, label);
    if (engine != nullptr) copy_toggle_state(engine, ours);
    return ours;
}

// The menu's right edge goes to the pointer, so that it opens towards the text and stays inside
// the window. WebKitGTK (2.50.6, 2.54.3) anchors its left edge there (halign start). GTK places a
// popover by its halign, and GTK 4.18 mirrors that halign when the popover itself is right to
// left, where GTK 4.8 takes it as it is. So the popover stays left to right and aligned at its
// end, which is its right edge with either, and only what it holds is laid out right to left.
void on_menu_model_set(GtkWidget* popover, GParamSpec*, gpointer) {
    set_right_to_left(popover);
    gtk_widget_set_direction(popover, GTK_TEXT_DIR_LTR);
    gtk_widget_set_halign(popover, GTK_ALIGN_END);
}

// WebKitGTK 2.50.6 shows the menu as a GtkPopoverMenu it makes below the web view before this
// signal and fills once the signal returns; its entries are laid out right to left once they
// are made. A Persian session would do that by itself, any other session would not.
void lay_out_right_to_left(WebKitWebView* web_view) {
    for (GtkWidget* child = gtk_widget_get_first_child(GTK_WIDGET(web_view)); child != nullptr;
         child = gtk_widget_get_next_sibling(child)) {
        if (!GTK_IS_POPOVER_MENU(child) || g_object_get_data(G_OBJECT(child), WATCHED_KEY)) {
            continue;
        }
        g_object_set_data(G_OBJECT(child), WATCHED_KEY, GINT_TO_POINTER(1));
        g_signal_connect(child, "notify::menu-model", G_CALLBACK(on_menu_model_set), nullptr);
    }
}

gboolean on_context_menu(WebKitWebView* web_view, WebKitContextMenu* menu, WebKitHitTestResult*,
                         gpointer) {
    // The engine's groups stay apart; separators come only between kept entries.
    std::vector<WebKitContextMenuItem*> kept;  // floating until appended
    bool separator_due = false;
    for (GList* node = webkit_context_menu_get_items(menu); node != nullptr; node = node->next) {
        auto* item = WEBKIT_CONTEXT_MENU_ITEM(node->data);
        if (webkit_context_menu_item_is_separator(item)) {
            separator_due = !kept.empty();
            continue;
        }
        WebKitContextMenuItem* ours = replacement_of(web_view, item);
        if (ours == nullptr) continue;
        if (separator_due) kept.push_back(webkit_context_menu_item_new_separator());
        separator_due = false;
        kept.push_back(ours);
    }
    webkit_context_menu_remove_all(menu);
    for (WebKitContextMenuItem* item : kept)
        webkit_context_menu_append(menu, item);
    lay_out_right_to_left(web_view);
    return FALSE;  // the engine shows it; with nothing left it shows nothing
}

}  // namespace

void attach_context_menu(WebKitWebView* web_view) {
    g_signal_connect(web_view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
}

}  // namespace tarno_vesk
