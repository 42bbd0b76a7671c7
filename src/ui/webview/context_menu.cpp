#include "webview/context_menu.hpp"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "glib/gobject_ptr.hpp"
#include "page/spelling_word.hpp"
#include "shell/file_work.hpp"
#include "webview/backups_window.hpp"
#include "webview/channel.hpp"
#include "webview/engine_quirks.hpp"
#include "webview/page.hpp"
#include "webview/web_view.hpp"
#include "window/main_window.hpp"

namespace tarno_vesk {

extern const std::string_view SPELLING_WORD_SCRIPT;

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
// image or a frame in a new window (no window ever opens here), Stop, the inspector, ignoring
// a misspelt word for the session and whatever else would do nothing.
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

constexpr const char* DOWNLOADS_LABEL = "بارگیری‌ها";
constexpr const char* LEARN_SPELLING_LABEL = "افزودن به واژه‌نامه";
constexpr const char* SITE_PERMISSIONS_LABEL = "مجوزهای این سایت";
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

const char* label_of(WebKitContextMenuAction action) {
    for (const Entry& entry : ENTRIES) {
        if (entry.action == action) return entry.label;
    }
    return nullptr;
}

void on_insert_control_character(GSimpleAction*, GVariant* character, gpointer page) {
    webkit_web_view_execute_editing_command_with_argument(
        static_cast<Page*>(page)->web_view, "InsertText", g_variant_get_string(character, nullptr));
}

// The engine's submenu of these characters cannot be relabelled (its entries are no stock
// actions), so this one is ours and types the character itself, as the engine's would.
WebKitContextMenuItem* control_characters_item(Page& page) {
    GAction* action = G_ACTION(page.context_menu.insert_character.get());
    auto submenu = adopt(webkit_context_menu_new());
    for (const ControlCharacter& entry : CONTROL_CHARACTERS) {
        webkit_context_menu_append(submenu.get(),
                                   webkit_context_menu_item_new_from_gaction(
                                       action, entry.label, g_variant_new_string(entry.character)));
    }
    return webkit_context_menu_item_new_with_submenu(CONTROL_CHARACTERS_LABEL, submenu.get());
}

// The spell checker's suggestions for a misspelt word stay the engine's own items, as only
// they know the word each one puts in place; they are given back floating, as new items are.
WebKitContextMenuItem* spelling_guess(WebKitContextMenuItem* item) {
    g_object_ref(item);
    g_object_force_floating(G_OBJECT(item));
    return item;
}

// The word under the pointer becomes one the spell checker knows, from now on. Not the
// engine's own entry (WebKitGTK 2.50), which adds whatever the page has selected when it is
// chosen: after an ordinary right click, which leaves a caret in the word, that is nothing
// (enchant refuses an empty word and only the mark goes, until the next start), and a page
// that selects something else meanwhile has that added.
WebKitContextMenuItem* learn_spelling_item(Page& page) {
    return webkit_context_menu_item_new_from_gaction(G_ACTION(page.context_menu.add_word.get()),
                                                     LEARN_SPELLING_LABEL,
                                                     g_variant_new_uint32(page.context_menu.menus));
}

// Into the personal dictionary of each language the engine checks, by the file work: enchant
// writes its files there, and the engine reads them again when they change.
void add_word(Page& page, const std::string& word) {
    WebKitWebContext* context = webkit_web_view_get_context(page.web_view);
    page.file_work->post([languages = spell_checking_languages(context), word] {
        add_to_personal_dictionary(languages, word);
    });
}

void on_add_word(GSimpleAction*, GVariant* menu, gpointer data) {
    Page& page = *static_cast<Page*>(data);
    ContextMenu& state = page.context_menu;
    if (g_variant_get_uint32(menu) != state.menus) return;  // a menu that has gone
    if (!state.word_taken) {
        state.add_when_taken = true;
        return;
    }
    if (state.word) add_word(page, *state.word);
}

// The text a property of the script's answer holds, or nothing.
std::string property_text(JSCValue* object, const char* name) {
    GObjectPtr<JSCValue> property(jsc_value_object_get_property(object, name));
    if (!property || !jsc_value_is_string(property.get())) return {};
    GCharPtr text(jsc_value_to_string(property.get()));
    return text ? text.get() : "";
}

struct Taking {
    Page* page;
    unsigned menu;
};

void on_word_taken(GObject* web_view, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Taking> taking(static_cast<Taking*>(data));
    GError* error = nullptr;
    GObjectPtr<JSCValue> value(
        webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(web_view), result, &error));
    GErrorPtr failed(error);
    if (failed && g_error_matches(failed.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
    ContextMenu& state = taking->page->context_menu;
    if (taking->menu != state.menus) return;  // a later menu takes its own word
    state.word_taken = true;
    if (value && jsc_value_is_object(value.get())) {
        state.word = word_to_learn({property_text(value.get(), "before"),
                                    property_text(value.get(), "selected"),
                                    property_text(value.get(), "after")});
    }
    if (state.add_when_taken && state.word) add_word(*taking->page, *state.word);
}

// What was under the pointer when this menu opened, as the program's script world kept it at
// the right click, before anything the page does once the menu is open.
void take_word(Page& page) {
    ContextMenu& state = page.context_menu;
    ++state.menus;
    state.word_taken = false;
    state.word.reset();
    state.add_when_taken = false;
    webkit_web_view_evaluate_javascript(page.web_view, "window.tarnoVeskTakeSpellingWord()", -1,
                                        PROGRAM_SCRIPT_WORLD, nullptr, page.cancellable.get(),
                                        on_word_taken, new Taking{&page, state.menus});
}

// The answers the page's site was given to its permission requests, to see and reset.
WebKitContextMenuItem* site_permissions_item(Page& page) {
    if (page.permissions.document_origin.empty()) return nullptr;
    return webkit_context_menu_item_new_from_gaction(G_ACTION(page.permissions.show_kept.get()),
                                                     SITE_PERMISSIONS_LABEL, nullptr);
}

// The item that takes the place of the engine's `item`, or null when it goes.
WebKitContextMenuItem* replacement_of(Page& page, WebKitContextMenuItem* item) {
    WebKitContextMenuAction action = webkit_context_menu_item_get_stock_action(item);
    if (action == WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS) return spelling_guess(item);
    if (action == WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING) return learn_spelling_item(page);
    if (action == WEBKIT_CONTEXT_MENU_ACTION_UNICODE) return control_characters_item(page);
    const char* label = label_of(action);
    if (label == nullptr) return nullptr;
    return relabelled_context_menu_item(item, action, label);
}

gboolean on_context_menu(WebKitWebView* web_view, WebKitContextMenu* menu, WebKitHitTestResult*,
                         gpointer data) {
    Page& page = *static_cast<Page*>(data);
    take_word(page);
    // The engine's groups stay apart; separators come only between kept entries.
    std::vector<WebKitContextMenuItem*> kept;  // floating until appended
    bool separator_due = false;
    for (GList* node = webkit_context_menu_get_items(menu); node != nullptr; node = node->next) {
        auto* item = WEBKIT_CONTEXT_MENU_ITEM(node->data);
        if (webkit_context_menu_item_is_separator(item)) {
            separator_due = !kept.empty();
            continue;
        }
        WebKitContextMenuItem* ours = replacement_of(page, item);
        if (ours == nullptr) continue;
        if (separator_due) kept.push_back(webkit_context_menu_item_new_separator());
        separator_due = false;
        kept.push_back(ours);
    }
    // The window's own entries, after the page's: the lists of downloads and of backups.
    GtkRoot* window = gtk_widget_get_root(GTK_WIDGET(web_view));
    bool first_own = true;
    for (const auto& [name, label] :
         {std::pair{"downloads", DOWNLOADS_LABEL}, std::pair{"backups", BACKUPS_WINDOW_TITLE}}) {
        GAction* action = G_IS_ACTION_MAP(window)
                              ? g_action_map_lookup_action(G_ACTION_MAP(window), name)
                              : nullptr;
        if (action == nullptr) continue;
        if (std::exchange(first_own, false) && !kept.empty()) {
            kept.push_back(webkit_context_menu_item_new_separator());
        }
        kept.push_back(webkit_context_menu_item_new_from_gaction(action, label, nullptr));
    }
    if (WebKitContextMenuItem* permissions = site_permissions_item(page)) {
        kept.push_back(permissions);
    }
    webkit_context_menu_remove_all(menu);
    for (WebKitContextMenuItem* item : kept)
        webkit_context_menu_append(menu, item);
    anchor_context_menu_toward_text(web_view);
    return FALSE;  // the engine shows it; with nothing left it shows nothing
}

}  // namespace

void attach_context_menu(Page& page, WebKitUserContentManager* content) {
    page.context_menu.insert_character.reset(
        g_simple_action_new("insert-control-character", G_VARIANT_TYPE_STRING));
    page_connect(page, page.context_menu.insert_character.get(), "activate",
                 G_CALLBACK(on_insert_control_character));
    page.context_menu.add_word.reset(g_simple_action_new("add-word", G_VARIANT_TYPE_UINT32));
    page_connect(page, page.context_menu.add_word.get(), "activate", G_CALLBACK(on_add_word));
    std::string source(SPELLING_WORD_SCRIPT);
    WebKitUserScript* script = webkit_user_script_new_for_world(
        source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, PROGRAM_SCRIPT_WORLD, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    page_connect(page, page.web_view, "context-menu", G_CALLBACK(on_context_menu));
}

}  // namespace tarno_vesk
