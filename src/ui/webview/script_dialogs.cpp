#include "webview/script_dialogs.hpp"

#include <adwaita.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "glib/gobject_ptr.hpp"
#include "text/unicode.hpp"
#include "webview/engine_quirks.hpp"
#include "webview/frame_origins.hpp"
#include "webview/page.hpp"
#include "window/accessible_name.hpp"
#include "window/main_window.hpp"
#include "window/words.hpp"

namespace tarno_vesk {
namespace {

// Every text the dialogs show. The engine's own dialogs are English whatever the session.
// The formatter miscounts the width of the zero-width non-joiner.
// clang-format off
constexpr const char* OK = "تأیید";
constexpr const char* ANSWER = "پاسخ";
constexpr const char* STAY = "ماندن در صفحه";
constexpr const char* LEAVE = "ترک صفحه";
// The engine hands over a fixed English sentence here; what the page returned is never shown.
constexpr const char* LEAVE_QUESTION =
    "از این صفحه بیرون می‌روید؟ تغییرهایی که ذخیره نشده‌اند ممکن است از دست بروند.";
// clang-format on

constexpr const char* ACCEPT = "accept";
constexpr const char* DISMISS = "dismiss";

// The engine's request. Releasing it answers the page with what was set on it, so every path
// out of a dialog answers exactly once, and a page is never left waiting.
struct ScriptDialogClose {
    void operator()(WebKitScriptDialog* request) const {
        webkit_script_dialog_close(request);
        webkit_script_dialog_unref(request);
    }
};
using ScriptDialogPtr = std::unique_ptr<WebKitScriptDialog, ScriptDialogClose>;

// A dialog on screen, owned by its window's "destroy" handler.
struct OpenDialog {
    Page* page = nullptr;  // outlives the dialog: the page closes it when it ends
    ScriptDialogPtr request;
    GtkEditable* entry = nullptr;  // prompt only
    GtkWidget* blocked = nullptr;  // the main window's content, until the dialog goes
};

struct Buttons {
    const char* accept;
    const char* dismiss;  // null: the dialog has the one button
    AdwResponseAppearance accept_look;
};

Buttons buttons_of(WebKitScriptDialogType type) {
    switch (type) {
        case WEBKIT_SCRIPT_DIALOG_ALERT:
            return {OK, nullptr, ADW_RESPONSE_SUGGESTED};
        case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
            return {LEAVE, STAY, ADW_RESPONSE_DESTRUCTIVE};
        case WEBKIT_SCRIPT_DIALOG_CONFIRM:
        case WEBKIT_SCRIPT_DIALOG_PROMPT:
            break;
    }
    return {OK, CANCEL_WORD, ADW_RESPONSE_SUGGESTED};
}

// What the page gets back, as the engine's own dialogs give it: alert undefined; confirm true or
// false; prompt the text, or null when dismissed; before leaving, true to leave.
void answer(OpenDialog& open, bool accepted) {
    WebKitScriptDialog* request = open.request.get();
    if (request == nullptr) return;
    switch (webkit_script_dialog_get_dialog_type(request)) {
        case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
            if (!accepted) ++open.page->script_dialogs.stayed;
            webkit_script_dialog_confirm_set_confirmed(request, accepted);
            break;
        case WEBKIT_SCRIPT_DIALOG_CONFIRM:
            webkit_script_dialog_confirm_set_confirmed(request, accepted);
            break;
        case WEBKIT_SCRIPT_DIALOG_PROMPT:
            webkit_script_dialog_prompt_set_text(
                request, accepted ? gtk_editable_get_text(open.entry) : nullptr);
            break;
        case WEBKIT_SCRIPT_DIALOG_ALERT:
            break;
    }
    open.request.reset();
}

// A button, Enter (the accepting button is the default), Escape or the window's close button.
void on_response(AdwMessageDialog*, const char* response, gpointer data) {
    answer(*static_cast<OpenDialog*>(data), std::string_view(response) == ACCEPT);
}

// The main window must close at once, dialog or not, so the dialog does not hold it; its
// content takes no input until the dialog has gone instead.
void block_main_window(OpenDialog& open, GtkWindow* main, GtkWindow* dialog) {
    let_main_window_close_under(dialog);
    open.blocked = gtk_window_get_child(main);
    if (open.blocked != nullptr) gtk_widget_set_sensitive(open.blocked, FALSE);
}

void unblock_main_window(OpenDialog& open) {
    if (open.blocked == nullptr) return;
    gtk_widget_set_sensitive(std::exchange(open.blocked, nullptr), TRUE);
    // Typing goes back to the page, as it would from a dialog that took no input away.
    if (gtk_widget_get_root(GTK_WIDGET(open.page->web_view)) != nullptr) {
        gtk_widget_grab_focus(GTK_WIDGET(open.page->web_view));
    }
}

// Closed any other way (the main window closing, the page going away): dismissed.
void on_dialog_destroyed(GtkWidget* window, gpointer data) {
    OpenDialog& open = *static_cast<OpenDialog*>(data);
    answer(open, false);
    unblock_main_window(open);
    ScriptDialogs& dialogs = open.page->script_dialogs;
    if (dialogs.open == GTK_WINDOW(window)) {
        dialogs.open = nullptr;
        dialogs.asking_to_leave = false;
    }
}

// Who asks over the site in smaller type, so that a long address wraps on a line of its own; the
// window's title has both on one line. Only the application speaks in the program's name: where
// another site may have asked, the dialog says so and names it (or every other site the page
// holds, as the engine does not say which frame asked).
void set_title(GtkWindow* window, const AskingSites& asking) {
    auto* message = ADW_MESSAGE_DIALOG(window);
    std::string heading = other_site_dialog_heading(asking);
    std::string sites = heading.empty() ? std::string() : other_sites_text(asking);
    if (heading.empty()) {
        heading = PROGRAM_NAME;
        if (!asking.page_origin.empty()) sites = left_to_right_isolate(asking.page_origin);
    }
    if (sites.empty()) {
        adw_message_dialog_set_heading(message, heading.c_str());
        gtk_window_set_title(window, heading.c_str());
        return;
    }
    std::string one_line = heading + " \u2014 " + sites;
    // Each line is a paragraph of its own, laid out right to left whatever it starts with.
    adw_message_dialog_format_heading_markup(
        message, "%s\n<span size=\"small\" weight=\"normal\">%s</span>", heading.c_str(),
        right_to_left_paragraph(sites).c_str());
    gtk_window_set_title(window, one_line.c_str());
}

gboolean on_script_dialog(WebKitWebView* web_view, WebKitScriptDialog* dialog, gpointer data) {
    Page& page = *static_cast<Page*>(data);
    auto open = std::make_unique<OpenDialog>();
    open->page = &page;
    open->request.reset(webkit_script_dialog_ref(dialog));

    // One dialog at a time: the page waits for its answer before it can ask again.
    close_script_dialog(page);
    GtkRoot* root = gtk_widget_get_root(GTK_WIDGET(web_view));
    if (!GTK_IS_WINDOW(root)) return TRUE;  // no window to show it over: dismissed

    const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
    const char* body = type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM
                           ? LEAVE_QUESTION
                           : webkit_script_dialog_get_message(dialog);
    GtkWidget* window = adw_message_dialog_new(GTK_WINDOW(root), nullptr, body);
    auto* message = ADW_MESSAGE_DIALOG(window);
    set_title(GTK_WINDOW(window), asking_sites_of(page));
    gtk_widget_add_css_class(window, "tarno-vesk");  // the program's font
    gtk_window_set_modal(GTK_WINDOW(window), TRUE);
    // Closing the main window ends the program at once, dialog or not.
    gtk_window_set_destroy_with_parent(GTK_WINDOW(window), TRUE);
    block_main_window(*open, GTK_WINDOW(root), GTK_WINDOW(window));

    const Buttons buttons = buttons_of(type);
    if (buttons.dismiss != nullptr)
        adw_message_dialog_add_response(message, DISMISS, buttons.dismiss);
    adw_message_dialog_add_response(message, ACCEPT, buttons.accept);
    adw_message_dialog_set_response_appearance(message, ACCEPT, buttons.accept_look);
    adw_message_dialog_set_default_response(message, ACCEPT);
    adw_message_dialog_set_close_response(message, DISMISS);

    if (type == WEBKIT_SCRIPT_DIALOG_PROMPT) {
        GtkWidget* entry = gtk_entry_new();
        gtk_editable_set_text(GTK_EDITABLE(entry),
                              webkit_script_dialog_prompt_get_default_text(dialog));
        gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
        set_accessible_name(entry, ANSWER);
        gtk_accessible_update_property(GTK_ACCESSIBLE(entry), GTK_ACCESSIBLE_PROPERTY_DESCRIPTION,
                                       body, -1);
        adw_message_dialog_set_extra_child(message, entry);
        open->entry = GTK_EDITABLE(entry);
    }

    set_right_to_left(window);
    name_buttons_plainly(window);

    g_signal_connect(window, "response", G_CALLBACK(on_response), open.get());
    g_signal_connect_data(
        window, "destroy", G_CALLBACK(on_dialog_destroyed), open.release(),
        [](gpointer p, GClosure*) { delete static_cast<OpenDialog*>(p); }, GConnectFlags(0));
    page.script_dialogs.open = GTK_WINDOW(window);
    page.script_dialogs.asking_to_leave = type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM;
    gtk_window_present(GTK_WINDOW(window));
    return TRUE;
}

}  // namespace

ScriptDialogs::~ScriptDialogs() {
    // The request's answer reaches the web view, which is still there while the page ends.
    if (open != nullptr) gtk_window_destroy(open);
}

void attach_script_dialogs(Page& page) {
    page_connect(page, page.web_view, "script-dialog", G_CALLBACK(on_script_dialog));
}

// A dialog whose page has gone has nobody to answer: it closes, dismissed. The engine itself
// would leave it standing. It holds a page's own navigations until it is answered, so a new
// page commits under an open dialog only when the program loads one, or after a crash.
void close_script_dialog(Page& page) {
    if (page.script_dialogs.open != nullptr) gtk_window_destroy(page.script_dialogs.open);
}

}  // namespace tarno_vesk
