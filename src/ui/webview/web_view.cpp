#include "webview/web_view.hpp"

#include <deque>
#include <memory>
#include <optional>
#include <utility>

#include "glib/gobject_ptr.hpp"
#include "page/failure_page.hpp"
#include "page/message_pieces.hpp"
#include "platform/files.hpp"
#include "platform/memory.hpp"
#include "shell/app_site.hpp"
#include "shell/data_dir.hpp"
#include "shell/web_address.hpp"
#include "text/unicode.hpp"
#include "webview/context_menu.hpp"
#include "webview/desktop_notifications.hpp"
#include "webview/downloads.hpp"
#include "webview/find_bar.hpp"
#include "webview/foreign_page_bar.hpp"
#include "webview/keys.hpp"
#include "webview/notices.hpp"
#include "webview/permissions.hpp"
#include "webview/printing.hpp"
#include "webview/script_dialogs.hpp"

namespace tarno_vesk {
namespace {

// The script world of the channel's relay; pages and frames have no way into it.
constexpr const char* RELAY_WORLD = "tarno-vesk-ipc";
constexpr const char* MESSAGE_HANDLER_NAME = "ipc";

// A page that crashes its web process again and again is reloaded at most this many times
// within the window below; after that the window stays as it is.
constexpr int CRASH_RELOAD_BUDGET = 3;
constexpr gint64 CRASH_WINDOW_US = 60 * G_USEC_PER_SEC;

// The failure page offers to forget the stored address through a link to this scheme; the
// navigation is taken here and never loaded.
constexpr std::string_view FORGET_SCHEME = "tarno-vesk-forget:";

// What the web view's callbacks need; owned by the web view and freed with it.
struct WebViewState {
    MessageHandler message_handler;
    LongTextHandler long_text_handler;
    std::string address;  // the start address
    GtkBox* content = nullptr;
    int crash_reloads = 0;
    gint64 last_crash_reload = 0;

    // The sites whose pages may command the program; the first document that the start
    // address leads to (after redirects) adds its site once.
    ApplicationSites sites;
    bool first_document_pending = true;
    MessagePieces pieces;
    std::optional<LongText> long_text;  // takes the open text, when it is the application's
    // Pieces waiting for their turn on the main loop, oldest first (see on_script_message).
    std::deque<GObjectPtr<JSCValue>> waiting;
    guint take_waiting = 0;  // the main loop source that takes them, while there are any

    ~WebViewState() {
        if (take_waiting != 0) g_source_remove(take_waiting);
    }

    // The failure page is loaded in place of the failed address, so its commit is told from
    // a real page's by these: requested when it is loaded, loading once its load starts.
    bool failure_page_requested = false;
    std::string started_uri;  // of the load under way in the top frame
    bool failure_page_loading = false;
    bool showing_failure_page = false;
    std::function<std::string()> forget_stored_address;
    std::string forget_link;  // of the failure page shown, with a fresh secret each time
};

WebViewState* state_of(gpointer web_view) {
    return static_cast<WebViewState*>(g_object_get_data(G_OBJECT(web_view), "tarno-vesk-state"));
}

// A text reaches the program only when the document that posted it is the application's.
void deliver(WebKitWebView* web_view, WebViewState& state, std::string_view text,
             std::string_view address) {
    if (!is_application_address(state.sites, address)) return;
    state.message_handler(web_view, text, address);
}

// The text of a piece in UTF-8. As bytes, not as a C string: a NUL inside the text must not
// cut it short. WebKitGTK 2.50.6 converts a string only up to its first lone UTF-16 surrogate
// (JSStringGetUTF8CString); a piece that came out short is converted again after
// toWellFormed(), which turns each lone surrogate into U+FFFD and changes nothing else. The
// check costs a count over the bytes, which the page's own thread no longer has to pay.
GBytesPtr piece_bytes(JSCValue* text) {
    GBytesPtr bytes(jsc_value_to_string_as_bytes(text));
    GObjectPtr<JSCValue> length(jsc_value_object_get_property(text, "length"));
    if (bytes) {
        gsize size = 0;
        auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
        if (static_cast<double>(utf16_length(std::string_view(data ? data : "", size))) ==
            jsc_value_to_double(length.get())) {
            return bytes;
        }
    }
    GObjectPtr<JSCValue> repaired(
        jsc_value_object_invoke_method(text, "toWellFormed", G_TYPE_NONE));
    if (!repaired || !jsc_value_is_string(repaired.get())) return nullptr;
    return GBytesPtr(jsc_value_to_string_as_bytes(repaired.get()));
}

// A long text is carried out once complete, when its document is the application's.
void deliver_long(WebViewState& state) {
    std::optional<LongText> text = std::exchange(state.long_text, std::nullopt);
    if (!text || !is_application_address(state.sites, state.pieces.address)) return;
    text->finish();
    text.reset();
    // A long text is a large backup: once it is handled, the memory of its copies here and in
    // the engine goes back to the system instead of staying with the idle window.
    platform::release_free_memory();
}

// Forgets a long text cut short: its document went away.
void drop_long_text(WebViewState& state) {
    drop_pieces(state.pieces);
    state.long_text.reset();
}

// What the relay posts: [document address, text, piece kind, document, length]. Anything
// else is dropped.
void take_message(WebKitWebView* web_view, WebViewState& state, JSCValue* value) {
    if (!jsc_value_is_array(value)) return;
    GObjectPtr<JSCValue> items[5];
    for (guint i = 0; i < 5; ++i) {
        items[i].reset(jsc_value_object_get_property_at_index(value, i));
    }
    if (!jsc_value_is_string(items[0].get()) || !jsc_value_is_string(items[1].get()) ||
        !jsc_value_is_number(items[2].get()) || !jsc_value_is_string(items[3].get()) ||
        !jsc_value_is_number(items[4].get())) {
        return;
    }
    GCharPtr address(jsc_value_to_string(items[0].get()));
    GCharPtr document(jsc_value_to_string(items[3].get()));
    GBytesPtr bytes = piece_bytes(items[1].get());
    if (!address || !document || !bytes) return;
    gsize size = 0;
    auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
    Piece piece{static_cast<PieceKind>(jsc_value_to_int32(items[2].get())), address.get(),
                document.get(), jsc_value_to_double(items[4].get()),
                std::string_view(data ? data : "", size)};
    switch (take_piece(state.pieces, piece)) {
        case PieceStep::whole:
            if (!state.pieces.open) state.long_text.reset();
            deliver(web_view, state, piece.bytes, piece.address);
            return;
        case PieceStep::start:
            // Only the application's texts are taken at all, so no other page's text ever
            // reaches the disk, not even in part.
            state.long_text.reset();
            if (state.long_text_handler && is_application_address(state.sites, piece.address)) {
                state.long_text = state.long_text_handler(web_view);
            }
            if (state.long_text) state.long_text->add(piece.bytes);
            return;
        case PieceStep::add:
            if (state.long_text) state.long_text->add(piece.bytes);
            return;
        case PieceStep::finish:
            if (state.long_text) state.long_text->add(piece.bytes);
            deliver_long(state);
            return;
        case PieceStep::ignore:
            if (!state.pieces.open) state.long_text.reset();
            return;
    }
}

// Takes every waiting piece now: what arrived before a document went away is complete or
// dropped before the next document's texts come.
void take_all_waiting(WebKitWebView* web_view, WebViewState& state) {
    if (state.take_waiting != 0) {
        g_source_remove(state.take_waiting);
        state.take_waiting = 0;
    }
    while (!state.waiting.empty()) {
        GObjectPtr<JSCValue> value = std::move(state.waiting.front());
        state.waiting.pop_front();
        take_message(web_view, state, value.get());
    }
}

// One turn's share: waiting pieces until this much time has gone, a whole piece at least.
constexpr gint64 TURN_US = 4000;

gboolean take_next_waiting(gpointer web_view) {
    WebViewState& state = *state_of(web_view);
    const gint64 start = g_get_monotonic_time();
    do {
        GObjectPtr<JSCValue> value = std::move(state.waiting.front());
        state.waiting.pop_front();
        take_message(WEBKIT_WEB_VIEW(web_view), state, value.get());
    } while (!state.waiting.empty() && g_get_monotonic_time() - start < TURN_US);
    if (!state.waiting.empty()) return G_SOURCE_CONTINUE;
    state.take_waiting = 0;
    return G_SOURCE_REMOVE;
}

// WebKitGTK 2.50.6 hands the program all the messages that have come in since the main loop
// last looked in one go, and a long text's pieces come in faster than they are converted: a
// 64 MiB text would hold up the window for as long as it takes to convert what has piled up.
// So pieces wait here and are taken a few milliseconds' worth per turn of the main loop, in
// order; a whole text with nothing waiting before it is taken at once.
void on_script_message(WebKitUserContentManager*, JSCValue* value, gpointer web_view) {
    WebViewState& state = *state_of(web_view);
    if (state.waiting.empty()) {
        GObjectPtr<JSCValue> kind(jsc_value_object_get_property_at_index(value, 2));
        if (jsc_value_is_number(kind.get()) &&
            jsc_value_to_int32(kind.get()) == static_cast<int>(PieceKind::whole)) {
            take_message(WEBKIT_WEB_VIEW(web_view), state, value);
            return;
        }
    }
    state.waiting.emplace_back(JSC_VALUE(g_object_ref(value)));
    if (state.take_waiting == 0) {
        state.take_waiting =
            g_idle_add_full(G_PRIORITY_DEFAULT, take_next_waiting, web_view, nullptr);
    }
}

// New windows never open: the request yields no view and the navigation is ignored.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
    return nullptr;
}

void load_start_address(WebKitWebView* web_view, WebViewState& state) {
    state.first_document_pending = true;
    webkit_web_view_load_uri(web_view, state.address.c_str());
}

// The failure page's link to forget the stored address: honoured only from that page, with
// its secret, and only on a click of the user's. A page cannot reach it: any other way there
// is ignored without a trace.
bool take_forget_link(WebKitWebView* web_view, WebViewState& state,
                      WebKitNavigationAction* action) {
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (uri == nullptr || !std::string_view(uri).starts_with(FORGET_SCHEME)) return false;
    if (state.showing_failure_page && !state.forget_link.empty() && uri == state.forget_link &&
        webkit_navigation_action_is_user_gesture(action) && state.forget_stored_address) {
        state.address = state.forget_stored_address();
        state.forget_stored_address = nullptr;  // the built-in address is not forgotten
        state.sites = {};
        add_site(state.sites, state.address);
        load_start_address(web_view, state);
    }
    return true;
}

gboolean on_decide_policy(WebKitWebView* web_view, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        take_forget_link(web_view, *state_of(web_view),
                         webkit_navigation_policy_decision_get_navigation_action(
                             WEBKIT_NAVIGATION_POLICY_DECISION(decision)))) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    return FALSE;
}

// window.close() takes the page away; the main window stays, empty, until the user closes it.
void on_close(WebKitWebView* web_view, gpointer) {
    WebViewState* state = state_of(web_view);
    if (state->content != nullptr) gtk_box_remove(state->content, GTK_WIDGET(web_view));
}

// A web process that crashed or was killed leaves a blank view: load the page again, unless
// it keeps crashing.
void on_web_process_terminated(WebKitWebView* web_view, WebKitWebProcessTerminationReason reason,
                               gpointer) {
    WebViewState* state = state_of(web_view);
    take_all_waiting(web_view, *state);
    drop_long_text(*state);  // a text cut short by the crash never arrives
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
    gint64 now = g_get_monotonic_time();
    if (now - state->last_crash_reload > CRASH_WINDOW_US) state->crash_reloads = 0;
    if (state->crash_reloads >= CRASH_RELOAD_BUDGET) return;
    ++state->crash_reloads;
    state->last_crash_reload = now;
    const char* shown = webkit_web_view_get_uri(web_view);
    webkit_web_view_load_uri(web_view, shown != nullptr ? shown : state->address.c_str());
}

void show_failure_page(WebKitWebView* web_view, const char* failing_uri, LoadFailure failure) {
    WebViewState& state = *state_of(web_view);
    // Forgetting is offered while the stored address has not brought the application up.
    state.forget_link.clear();
    if (state.forget_stored_address && state.first_document_pending) {
        GCharPtr secret(g_uuid_string_random());
        state.forget_link = std::string(FORGET_SCHEME) + secret.get();
    }
    std::string page = failure_page_html(failing_uri, failure, state.forget_link);
    state.failure_page_requested = true;
    webkit_web_view_load_alternate_html(web_view, page.c_str(), failing_uri, nullptr);
}

// What the failed load of a page shows, or nothing when it needs no page of its own: loads
// cancelled by a new navigation or a reload, and, once the application is up, a load that
// became a download or that the program itself ignored.
std::optional<LoadFailure> failure_to_show(const GError* error, bool nothing_shown_yet) {
    if (error->domain == WEBKIT_POLICY_ERROR) {
        switch (error->code) {
            case WEBKIT_POLICY_ERROR_CANNOT_USE_RESTRICTED_PORT:
                return LoadFailure::blocked_port;
            case WEBKIT_POLICY_ERROR_CANNOT_SHOW_URI:
            case WEBKIT_POLICY_ERROR_CANNOT_SHOW_MIME_TYPE:
                return LoadFailure::cannot_show;
            default:
                // At start a window left blank would be a dead end.
                if (nothing_shown_yet) return LoadFailure::cannot_show;
                return std::nullopt;
        }
    }
    if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) {
        return std::nullopt;
    }
    if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL)) {
        return LoadFailure::cannot_show;
    }
    if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_FILE_DOES_NOT_EXIST)) {
        return LoadFailure::missing_file;
    }
    if (error->domain == G_RESOLVER_ERROR) return LoadFailure::name_not_found;
    if (error->domain == G_TLS_ERROR) return LoadFailure::secure_connection;
    return LoadFailure::unreachable;
}

// A failed load of a page shows our own Persian page instead of the engine's English one or
// an empty window.
gboolean on_load_failed(WebKitWebView* web_view, WebKitLoadEvent, gchar* failing_uri, GError* error,
                        gpointer) {
    const WebViewState& state = *state_of(web_view);
    auto failure = failure_to_show(error, state.first_document_pending);
    if (!failure) return FALSE;
    show_failure_page(web_view, failing_uri, *failure);
    return TRUE;
}

// Each new document of the top frame: whether it is the failure page, the first document the
// start address led to, and that any text still in pieces belonged to the one before.
void on_load_changed(WebKitWebView* web_view, WebKitLoadEvent event, gpointer) {
    WebViewState& state = *state_of(web_view);
    const char* uri = webkit_web_view_get_uri(web_view);
    if (event == WEBKIT_LOAD_STARTED) {
        state.failure_page_loading = std::exchange(state.failure_page_requested, false);
        state.started_uri = uri != nullptr ? uri : "";
        return;
    }
    if (event != WEBKIT_LOAD_COMMITTED) return;
    take_all_waiting(web_view, state);
    drop_long_text(state);
    // WebKitGTK 2.50 turns a load of a port it refuses (1, 9, 25, ...) into about:blank with no
    // load failure at all: a blank window that says nothing.
    if (uri != nullptr && std::string_view(uri) == "about:blank" &&
        (state.started_uri.starts_with("http://") || state.started_uri.starts_with("https://"))) {
        std::string failing = std::exchange(state.started_uri, {});
        show_failure_page(web_view, failing.c_str(), LoadFailure::blocked_port);
        return;
    }
    state.showing_failure_page = std::exchange(state.failure_page_loading, false);
    if (state.showing_failure_page || !state.first_document_pending) return;
    state.first_document_pending = false;
    if (uri != nullptr) add_site(state.sites, uri);
}

// An untrusted certificate is a failed load like any other, shown with our own page.
gboolean on_load_failed_with_tls_errors(WebKitWebView* web_view, gchar* failing_uri,
                                        GTlsCertificate*, GTlsCertificateFlags, gpointer) {
    show_failure_page(web_view, failing_uri, LoadFailure::secure_connection);
    return TRUE;
}

// WebKitGTK 2.50 attaches a GtkGestureZoom to the view for pinch zoom, which no setting
// turns off; the page must not zoom, so the gesture is taken out of event handling.
void disable_pinch_zoom(GtkWidget* web_view) {
    GObjectPtr<GListModel> controllers(gtk_widget_observe_controllers(web_view));
    for (guint i = 0; i < g_list_model_get_n_items(controllers.get()); ++i) {
        GObjectPtr<GObject> controller(G_OBJECT(g_list_model_get_item(controllers.get(), i)));
        if (GTK_IS_GESTURE_ZOOM(controller.get())) {
            gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(controller.get()),
                                                       GTK_PHASE_NONE);
        }
    }
}

// The user's language from the environment, as a language tag ("fa-IR").
std::string preferred_language() {
    for (const char* const* name = g_get_language_names(); *name != nullptr; ++name) {
        std::string tag = *name;
        if (tag == "C" || tag == "POSIX" || tag.find_first_of(".@") != std::string::npos) {
            continue;
        }
        for (char& c : tag)
            c = c == '_' ? '-' : c;
        return tag;
    }
    return {};
}

void add_script(WebKitUserContentManager* manager, std::string_view source, bool main_frame_only,
                const char* world) {
    std::string text(source);
    auto frames = main_frame_only ? WEBKIT_USER_CONTENT_INJECT_TOP_FRAME
                                  : WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES;
    WebKitUserScript* script =
        world == nullptr
            ? webkit_user_script_new(text.c_str(), frames,
                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr)
            : webkit_user_script_new_for_world(text.c_str(), frames,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world,
                                               nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
}

}  // namespace

WebKitWebView* create_web_view(const MainWindow& main, WebViewConfig config, std::string& error) {
    // WebKit would show its own error page for anything; an address that is not even a URI
    // is refused here instead, as a start-up failure the user can see in the report.
    if (!is_absolute_uri(config.address)) {
        error = "not a valid absolute URI: " + config.address;
        return nullptr;
    }

    std::string data = platform::path_join(config.profile_folder, "data");
    std::string cache = platform::path_join(config.profile_folder, "cache");
    auto session = adopt(webkit_network_session_new(data.c_str(), cache.c_str()));
    // The session's folders do not keep cookies by themselves; a cookie file does.
    std::string cookies = platform::path_join(config.profile_folder, "cookies.sqlite");
    webkit_cookie_manager_set_persistent_storage(
        webkit_network_session_get_cookie_manager(session.get()), cookies.c_str(),
        WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);

    auto context = adopt(webkit_web_context_new());
    if (std::string language = preferred_language(); !language.empty()) {
        const char* languages[] = {language.c_str(), nullptr};
        webkit_web_context_set_preferred_languages(context.get(), languages);
    }

    auto settings = adopt(webkit_settings_new());
    webkit_settings_set_enable_developer_extras(settings.get(), FALSE);
    webkit_settings_set_enable_javascript(settings.get(), TRUE);
    webkit_settings_set_media_playback_requires_user_gesture(settings.get(), FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings.get(), FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), FALSE);
    if (!config.gpu_rendering) {
        webkit_settings_set_hardware_acceleration_policy(settings.get(),
                                                         WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }

    // Autoplay needs the site policy as well as the setting.
    auto policies = adopt(
        webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr));

    auto content = adopt(webkit_user_content_manager_new());
    if (!webkit_user_content_manager_register_script_message_handler(
            content.get(), MESSAGE_HANDLER_NAME, RELAY_WORLD)) {
        error = "cannot register the page message channel";
        return nullptr;
    }
    add_script(content.get(), IPC_RELAY_SCRIPT, true, RELAY_WORLD);
    add_script(content.get(), IPC_CHANNEL_SCRIPT, true, nullptr);
    for (const auto& script : config.document_start_scripts) {
        add_script(content.get(), script.source, script.main_frame_only, nullptr);
    }

    auto* web_view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context.get(), "network-session",
                     session.get(), "settings", settings.get(), "user-content-manager",
                     content.get(), "website-policies", policies.get(), nullptr));

    auto* state = new WebViewState;
    state->message_handler = std::move(config.message_handler);
    state->long_text_handler = std::move(config.long_text_handler);
    state->address = config.address;
    state->content = main.content;
    state->forget_stored_address = std::move(config.forget_stored_address);
    add_site(state->sites, state->address);
    g_object_set_data_full(G_OBJECT(web_view), "tarno-vesk-state", state,
                           [](gpointer p) { delete static_cast<WebViewState*>(p); });
    g_signal_connect_object(content.get(), "script-message-received::ipc",
                            G_CALLBACK(on_script_message), web_view, GConnectFlags(0));
    g_signal_connect(web_view, "create", G_CALLBACK(on_create), nullptr);
    g_signal_connect(web_view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    g_signal_connect(web_view, "close", G_CALLBACK(on_close), nullptr);
    g_signal_connect(web_view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
    g_signal_connect(web_view, "load-failed", G_CALLBACK(on_load_failed), nullptr);
    g_signal_connect(web_view, "load-failed-with-tls-errors",
                     G_CALLBACK(on_load_failed_with_tls_errors), nullptr);
    g_signal_connect(web_view, "web-process-terminated", G_CALLBACK(on_web_process_terminated),
                     nullptr);
    disable_pinch_zoom(GTK_WIDGET(web_view));

    gtk_widget_set_hexpand(GTK_WIDGET(web_view), TRUE);
    gtk_widget_set_vexpand(GTK_WIDGET(web_view), TRUE);
    gtk_box_append(main.content, GTK_WIDGET(web_view));
    attach_foreign_page_bar(web_view, main.content);
    attach_notices(web_view, main.content, 1);  // under the bar, above the page
    attach_find_bar(web_view, main.content);
    attach_keys(web_view, main.window, content.get(), RELAY_WORLD);
    attach_printing(web_view, platform::path_join(config.profile_folder, "print-settings.ini"));
    attach_downloads(web_view, session.get());
    attach_script_dialogs(web_view);
    attach_context_menu(web_view);
    attach_permissions(web_view, config.profile_folder);
    attach_desktop_notifications(web_view);
    load_start_address(web_view, *state);
    gtk_widget_grab_focus(GTK_WIDGET(web_view));
    return web_view;
}

bool shows_application_page(WebKitWebView* web_view) {
    const WebViewState& state = *state_of(web_view);
    const char* uri = webkit_web_view_get_uri(web_view);
    return state.showing_failure_page ||
           (uri != nullptr && is_application_address(state.sites, uri));
}

void return_to_application(WebKitWebView* web_view) {
    WebViewState& state = *state_of(web_view);
    // The back list runs from the nearest page backwards.
    GList* back =
        webkit_back_forward_list_get_back_list(webkit_web_view_get_back_forward_list(web_view));
    WebKitBackForwardListItem* target = nullptr;
    for (GList* item = back; item != nullptr && target == nullptr; item = item->next) {
        auto* entry = static_cast<WebKitBackForwardListItem*>(item->data);
        const char* uri = webkit_back_forward_list_item_get_uri(entry);
        if (uri != nullptr && is_application_address(state.sites, uri)) target = entry;
    }
    g_list_free(back);
    if (target != nullptr) {
        webkit_web_view_go_to_back_forward_list_item(web_view, target);
    } else {
        webkit_web_view_load_uri(web_view, state.address.c_str());
    }
}

}  // namespace tarno_vesk
