#include "webview/permissions.hpp"

#include <adwaita.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "glib/gobject_ptr.hpp"
#include "page/permission_prompt.hpp"
#include "settings/held_settings.hpp"
#include "settings/permission_store.hpp"
#include "shell/file_work.hpp"
#include "text/unicode.hpp"
#include "webview/engine_quirks.hpp"
#include "webview/page.hpp"
#include "webview/security_origin.hpp"
#include "window/accessible_name.hpp"
#include "window/main_window.hpp"
#include "window/words.hpp"

// WebKitGTK 2.50.6 by itself denies every permission request at once, without asking, except
// pointer lock, which it grants without asking; it answers permission queries with "prompt" and
// keeps no answer across starts. Everything below replaces that.

namespace tarno_vesk {
namespace {

constexpr const char* ALLOW = "اجازه دادن";
constexpr const char* DENY = "اجازه ندادن";
// The formatter miscounts the width of the zero-width non-joiner.
// clang-format off
constexpr const char* REMEMBERED = "پاسخ شما برای این سایت به خاطر سپرده می‌شود.";
constexpr const char* THIS_TIME_ONLY = "پاسخ شما فقط برای همین بار است.";
constexpr const char* KEPT_TITLE = "مجوزهای این سایت";
constexpr const char* NONE_KEPT = "پاسخی برای این سایت نگه داشته نشده است.";
constexpr const char* ALLOWED = "اجازه داده شده";
constexpr const char* DENIED = "اجازه داده نشده";
constexpr const char* RESET = "بازنشانی";
constexpr const char* RESET_DONE = "بار بعد دوباره پرسیده می‌شود";
// clang-format on

// A list of origins handed to the engine, freed with them.
struct OriginList {
    GList* list = nullptr;
    OriginList() = default;
    OriginList(const OriginList&) = delete;
    OriginList& operator=(const OriginList&) = delete;
    ~OriginList() {
        g_list_free_full(list, [](gpointer origin) {
            webkit_security_origin_unref(static_cast<WebKitSecurityOrigin*>(origin));
        });
    }
};

std::string notifications_kind() {
    return permission_store_kind({PermissionKind::notifications, {}});
}

std::vector<PermissionAsk> asks_of(WebKitPermissionRequest* request) {
    if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) {
        return {{PermissionKind::notifications, {}}};
    }
    if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) {
        return {{PermissionKind::geolocation, {}}};
    }
    if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
        auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
        std::vector<PermissionAsk> asks;
        if (webkit_user_media_permission_is_for_display_device(media)) {
            asks.push_back({PermissionKind::display_capture, {}});
        } else if (webkit_user_media_permission_is_for_video_device(media)) {
            asks.push_back({PermissionKind::camera, {}});
        }
        if (webkit_user_media_permission_is_for_audio_device(media)) {
            asks.push_back({PermissionKind::microphone, {}});
        }
        if (!asks.empty()) return asks;
    }
    if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) {
        return {{PermissionKind::clipboard_read, {}}};
    }
    if (WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request)) {
        return {{PermissionKind::device_info, {}}};
    }
    if (WEBKIT_IS_MEDIA_KEY_SYSTEM_PERMISSION_REQUEST(request)) {
        return {{PermissionKind::media_key_system, {}}};
    }
    if (WEBKIT_IS_POINTER_LOCK_PERMISSION_REQUEST(request)) {
        return {{PermissionKind::pointer_lock, {}}};
    }
    if (WEBKIT_IS_WEBSITE_DATA_ACCESS_PERMISSION_REQUEST(request)) {
        const char* domain = webkit_website_data_access_permission_request_get_requesting_domain(
            WEBKIT_WEBSITE_DATA_ACCESS_PERMISSION_REQUEST(request));
        return {{PermissionKind::website_data_access, domain != nullptr ? domain : ""}};
    }
    return {{PermissionKind::unknown, G_OBJECT_TYPE_NAME(request)}};
}

void answer(WebKitPermissionRequest* request, bool allowed) {
    if (allowed) {
        webkit_permission_request_allow(request);
    } else {
        webkit_permission_request_deny(request);
    }
}

// The engine is told the remembered notification answers before each web process starts, so
// that Notification.permission is right on the first page and no request is raised for them.
void prime_notification_permissions(const Permissions& permissions) {
    OriginList allowed;
    OriginList denied;
    for (const auto& record : permissions.held->permissions.records) {
        if (record.kind != notifications_kind()) continue;
        WebKitSecurityOrigin* origin = webkit_security_origin_new_for_uri(record.origin.c_str());
        if (origin == nullptr) continue;
        GList*& list = record.allowed ? allowed.list : denied.list;
        list = g_list_prepend(list, origin);
    }
    webkit_web_context_initialize_notification_permissions(permissions.context, allowed.list,
                                                           denied.list);
}

// Requests of a document that has gone are denied, and their questions go with them.
void drop_pending(Permissions& permissions) {
    auto pending = std::exchange(permissions.pending, {});
    for (const auto& request : pending) {
        close_notice(request->notice);
        webkit_permission_request_deny(request->request.get());
    }
}

// The user's answer to one question. A remembered answer also settles any other request still
// waiting for the same thing.
void settle(Page& page, const std::shared_ptr<PendingPermission>& asked, bool allowed,
            bool remember) {
    Permissions& permissions = page.permissions;
    std::vector<std::pair<std::shared_ptr<PendingPermission>, bool>> settled = {{asked, allowed}};
    std::erase(permissions.pending, asked);
    if (remember) {
        for (const auto& kind : asked->kinds) {
            remember_permission(permissions.held->permissions, asked->origin, kind, allowed);
        }
        // Written in the file work, from a copy of the answers as they are now.
        keep_permissions(*page.file_work, *permissions.held);
        if (std::ranges::find(asked->kinds, notifications_kind()) != asked->kinds.end()) {
            prime_notification_permissions(permissions);
        }
        std::erase_if(permissions.pending, [&](const std::shared_ptr<PendingPermission>& other) {
            auto known =
                find_permissions(permissions.held->permissions, other->origin, other->kinds);
            if (known) settled.emplace_back(other, *known);
            return known.has_value();
        });
    }
    // The page has the keyboard again, as before the question (pointer lock, for one, ends at
    // once when the page does not have it). Answered last: the engine may run the page's
    // callbacks, and through them new requests, before these calls return.
    gtk_widget_grab_focus(GTK_WIDGET(page.web_view));
    for (const auto& [request, granted] : settled) {
        close_notice(request->notice);
        answer(request->request.get(), granted);
    }
}

// `origin` is the site that asks, or empty when it cannot be known: then the question names
// none and its answer is for this request alone.
void ask_user(Page& page, WebKitPermissionRequest* request, const std::vector<PermissionAsk>& asks,
              std::vector<std::string> kinds, const std::string& origin) {
    Permissions& permissions = page.permissions;
    auto pending = std::make_shared<PendingPermission>();
    pending->request.reset(WEBKIT_PERMISSION_REQUEST(g_object_ref(request)));
    pending->origin = origin;
    pending->kinds = std::move(kinds);
    const bool remember = !origin.empty();

    // The question goes with the page; the request may be settled before it is answered.
    auto reply = [&page, asked = std::weak_ptr(pending)](bool allowed, bool remember) {
        if (auto request = asked.lock()) settle(page, request, allowed, remember);
    };
    NoticeContent content;
    content.kind = NoticeKind::question;
    content.title = permission_question(pending->origin, asks);
    content.text = remember ? REMEMBERED : THIS_TIME_ONLY;
    content.buttons = {{ALLOW, [reply, remember] { reply(true, remember); }},
                       {DENY, [reply, remember] { reply(false, remember); }}};
    // Closing the question is no answer: denied this time, asked again next time.
    content.on_dismissed = [reply] { reply(false, false); };
    permissions.pending.push_back(pending);
    pending->notice = show_notice(page, std::move(content));
}

gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer data) {
    Page& page = *static_cast<Page*>(data);
    const Permissions& permissions = page.permissions;
    // The engine tells the page only, not which document asked: the answer belongs to the
    // document in the top frame. One without an origin can be neither named nor remembered.
    const std::string& origin = permissions.document_origin;
    if (origin.empty()) {
        webkit_permission_request_deny(request);
        return TRUE;
    }
    // The engine does not say which frame asked either: while a frame of another origin is in
    // the page, the question names no site and nothing remembered for the page's site answers.
    const bool asker_known = !asking_origin(page).empty();
    std::vector<PermissionAsk> asks = asks_of(request);
    if (asks.front().kind == PermissionKind::device_info) {
        // Whether the page may see the names of the cameras and microphones, asked ahead of
        // using them (WebKitGTK 2.50.6 asks the states of "camera" and "microphone" through
        // query-permission-state instead). The camera and microphone questions are the ones
        // the user can judge, so this follows their answers rather than being asked itself.
        const PermissionStore& store = permissions.held->permissions;
        auto camera = permission_store_kind({PermissionKind::camera, {}});
        auto microphone = permission_store_kind({PermissionKind::microphone, {}});
        answer(request, asker_known && (find_permission(store, origin, camera) == true ||
                                        find_permission(store, origin, microphone) == true));
        return TRUE;
    }
    std::vector<std::string> kinds;
    for (const auto& ask : asks)
        kinds.push_back(permission_store_kind(ask));
    if (auto known = find_permissions(permissions.held->permissions, origin, kinds);
        known && asker_known) {
        answer(request, *known);
        return TRUE;
    }
    ask_user(page, request, asks, std::move(kinds), asker_known ? origin : std::string());
    return TRUE;
}

// navigator.permissions.query() sees the remembered answers; "prompt" for everything else.
gboolean on_query_permission_state(WebKitWebView*, WebKitPermissionStateQuery* query,
                                   gpointer page) {
    auto kind = permission_kind_of_query(webkit_permission_state_query_get_name(query));
    if (!kind) return FALSE;
    WebKitSecurityOrigin* origin = webkit_permission_state_query_get_security_origin(query);
    GCharPtr text(origin != nullptr ? webkit_security_origin_to_string(origin) : nullptr);
    std::optional<bool> known;
    if (text) {
        known = find_permission(static_cast<Page*>(page)->permissions.held->permissions, text.get(),
                                permission_store_kind({*kind, {}}));
    }
    webkit_permission_state_query_finish(query, !known   ? WEBKIT_PERMISSION_STATE_PROMPT
                                                : *known ? WEBKIT_PERMISSION_STATE_GRANTED
                                                         : WEBKIT_PERMISSION_STATE_DENIED);
    return TRUE;
}

void on_initialize_notification_permissions(WebKitWebContext*, gpointer page) {
    prime_notification_permissions(static_cast<Page*>(page)->permissions);
}

// One kept answer in the dialog, until the dialog goes.
struct KeptRow {
    Page* page;
    GObjectPtr<GCancellable> alive;  // cancelled once the page has ended
    std::string origin;
    std::string kind;
};

// A reset answer is forgotten and the file replaced; the site is asked again the next time.
// Notifications are told to the engine when a web process starts, so one refused earlier stays
// refused for the page shown until it is loaded anew.
void on_reset(GtkButton* button, gpointer data) {
    const KeptRow& row = *static_cast<KeptRow*>(data);
    if (g_cancellable_is_cancelled(row.alive.get())) return;
    Permissions& permissions = row.page->permissions;
    if (forget_permission(permissions.held->permissions, row.origin, row.kind)) {
        keep_permissions(*row.page->file_work, *permissions.held);
        if (row.kind == notifications_kind()) prime_notification_permissions(permissions);
    }
    GtkWidget* action_row = gtk_widget_get_ancestor(GTK_WIDGET(button), ADW_TYPE_ACTION_ROW);
    if (action_row != nullptr) adw_action_row_set_subtitle(ADW_ACTION_ROW(action_row), RESET_DONE);
    gtk_widget_set_sensitive(GTK_WIDGET(button), FALSE);
}

GtkWidget* kept_row(Page& page, const std::string& origin, const PermissionRecord& record) {
    const std::string title = permission_kind_title(record.kind);
    GtkWidget* row = adw_action_row_new();
    adw_preferences_row_set_title(ADW_PREFERENCES_ROW(row), title.c_str());
    adw_action_row_set_subtitle(ADW_ACTION_ROW(row), record.allowed ? ALLOWED : DENIED);
    GtkWidget* reset = gtk_button_new_with_label(RESET);
    gtk_widget_set_valign(reset, GTK_ALIGN_CENTER);
    const std::string name = std::string(RESET) + " " + title;
    set_accessible_name(reset, name);
    g_signal_connect_data(
        reset, "clicked", G_CALLBACK(on_reset),
        new KeptRow{&page, adopt(G_CANCELLABLE(g_object_ref(page.cancellable.get()))), origin,
                    record.kind},
        [](gpointer row, GClosure*) { delete static_cast<KeptRow*>(row); }, GConnectFlags(0));
    adw_action_row_add_suffix(ADW_ACTION_ROW(row), reset);
    return row;
}

void on_show_kept(GSimpleAction*, GVariant*, gpointer page) {
    show_site_permissions(*static_cast<Page*>(page));
}

}  // namespace

void show_site_permissions(Page& page) {
    const std::string& origin = page.permissions.document_origin;
    auto* window = GTK_WINDOW(gtk_widget_get_root(GTK_WIDGET(page.web_view)));
    std::vector<PermissionRecord> kept = permissions_of(page.permissions.held->permissions, origin);
    GtkWidget* dialog =
        adw_message_dialog_new(window, KEPT_TITLE, kept.empty() ? NONE_KEPT : nullptr);
    adw_message_dialog_format_heading_markup(
        ADW_MESSAGE_DIALOG(dialog), "%s\n<span size=\"small\" weight=\"normal\">%s</span>",
        KEPT_TITLE, right_to_left_paragraph(left_to_right_isolate(origin)).c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), KEPT_TITLE);
    gtk_widget_add_css_class(dialog, "tarno-vesk");
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
    let_main_window_close_under(GTK_WINDOW(dialog));
    adw_message_dialog_add_response(ADW_MESSAGE_DIALOG(dialog), "close", CLOSE_WORD);
    adw_message_dialog_set_default_response(ADW_MESSAGE_DIALOG(dialog), "close");
    adw_message_dialog_set_close_response(ADW_MESSAGE_DIALOG(dialog), "close");
    name_buttons_plainly(dialog);
    // After the plain names: each reset button is named with what it resets.
    if (!kept.empty()) {
        GtkWidget* list = gtk_list_box_new();
        gtk_list_box_set_selection_mode(GTK_LIST_BOX(list), GTK_SELECTION_NONE);
        gtk_widget_add_css_class(list, "boxed-list");
        for (const auto& record : kept)
            gtk_list_box_append(GTK_LIST_BOX(list), kept_row(page, origin, record));
        adw_message_dialog_set_extra_child(ADW_MESSAGE_DIALOG(dialog), list);
    }
    set_right_to_left(dialog);
    gtk_window_present(GTK_WINDOW(dialog));
}

Permissions::~Permissions() {
    drop_pending(*this);
}

void attach_permissions(Page& page) {
    Permissions& permissions = page.permissions;
    permissions.context = webkit_web_view_get_context(page.web_view);
    permissions.held = page.held.get();
    permissions.show_kept.reset(g_simple_action_new("site-permissions", nullptr));
    page_connect(page, permissions.show_kept.get(), "activate", G_CALLBACK(on_show_kept));

    // WebKitGTK 2.50 rejects getUserMedia() at once, before any request, unless media stream
    // support is on; it is off by default.
    webkit_settings_set_enable_media_stream(webkit_web_view_get_settings(page.web_view), TRUE);

    page_connect(page, page.web_view, "permission-request", G_CALLBACK(on_permission_request));
    page_connect(page, page.web_view, "query-permission-state",
                 G_CALLBACK(on_query_permission_state));
    page_connect(page, permissions.context, "initialize-notification-permissions",
                 G_CALLBACK(on_initialize_notification_permissions));
    prime_notification_permissions(permissions);
}

// Any new document in the top frame replaces the one whose requests are waiting.
void permissions_document_changed(Page& page) {
    drop_pending(page.permissions);
    page.permissions.document_origin = origin_of_address(webkit_web_view_get_uri(page.web_view));
}

void permissions_document_gone(Page& page) {
    drop_pending(page.permissions);
}

}  // namespace tarno_vesk
