#include "webview/navigation.hpp"

#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "glib/gobject_ptr.hpp"
#include "page/failure_page.hpp"
#include "webview/channel.hpp"
#include "webview/crashed_page.hpp"
#include "webview/engine_quirks.hpp"
#include "webview/failure_retry.hpp"
#include "webview/new_window_notice.hpp"
#include "webview/page.hpp"

namespace tarno_vesk {
namespace {

// Reloads of a crashing page within this window of time, at most.
constexpr int CRASH_RELOAD_BUDGET = 3;
constexpr gint64 CRASH_WINDOW_US = 60 * G_USEC_PER_SEC;

// How long a load may go without its document being there (the server accepted the connection
// and never answered, or answers a byte at a time) before it ends on the failure page.
constexpr guint LOAD_DEADLINE_SECONDS = 30;

// The failure page offers to forget the stored address through a link to this scheme; the
// navigation is taken here and never loaded.
constexpr std::string_view FORGET_SCHEME = "tarno-vesk-forget:";

// New windows never open: the request yields no view and the navigation is ignored.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer page) {
    tell_of_new_window(*static_cast<Page*>(page), action);
    return nullptr;
}

// The failure page's link to forget the stored address: honoured only from that page, with
// its secret, and only on a click of the user's. A page cannot reach it: any other way there
// is ignored without a trace.
bool take_forget_link(Page& page, WebKitNavigationAction* action) {
    Navigation& navigation = page.navigation;
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (uri == nullptr || !std::string_view(uri).starts_with(FORGET_SCHEME)) return false;
    if (navigation.showing_failure_page && !navigation.forget_link.empty() &&
        uri == navigation.forget_link && webkit_navigation_action_is_user_gesture(action) &&
        navigation.forget_stored_address) {
        navigation.address = navigation.forget_stored_address();
        navigation.forget_stored_address = nullptr;  // the built-in address is not forgotten
        navigation.sites = {};
        add_site(navigation.sites, navigation.address);
        load_start_address(page);
    }
    return true;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
    Page& page = *static_cast<Page*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        tell_of_new_window(page, webkit_navigation_policy_decision_get_navigation_action(
                                     WEBKIT_NAVIGATION_POLICY_DECISION(decision)));
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        take_forget_link(page, webkit_navigation_policy_decision_get_navigation_action(
                                   WEBKIT_NAVIGATION_POLICY_DECISION(decision)))) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    return FALSE;
}

// Whether a failed load of `address` is the application's: an address of its sites, or any
// address before the start address has shown a document (a start-up redirect may lead to a
// site not known yet).
bool application_failed(const Navigation& navigation, const char* address) {
    return navigation.first_document_pending ||
           is_application_address(navigation.sites, address != nullptr ? address : "");
}

void show_failure_page(Page& page, const char* failing_uri, LoadFailure failure) {
    Navigation& navigation = page.navigation;
    navigation.failed_address = failing_uri;
    navigation.failure = failure;
    navigation.failure_page_requested = true;
    navigation.failure_of_application = application_failed(navigation, failing_uri);
    if (!navigation.failure_of_application) {
        // Another site's page: no advice about the shop's server, and its address is never
        // requested again by the program itself.
        std::string html = other_site_failure_page_html(failing_uri, failure);
        webkit_web_view_load_alternate_html(page.web_view, html.c_str(), failing_uri, nullptr);
        return;
    }
    // Forgetting is offered while the stored address has not brought the application up.
    navigation.forget_link.clear();
    if (navigation.forget_stored_address && navigation.first_document_pending) {
        GCharPtr secret(g_uuid_string_random());
        navigation.forget_link = std::string(FORGET_SCHEME) + secret.get();
    }
    std::string html =
        failure_page_html(failing_uri, failure, navigation.forget_link, network_available(page));
    webkit_web_view_load_alternate_html(page.web_view, html.c_str(), failing_uri, nullptr);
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
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED)) {
        return LoadFailure::refused;
    }
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT)) return LoadFailure::timed_out;
    if (error->domain == G_RESOLVER_ERROR) return LoadFailure::name_not_found;
    if (error->domain == G_TLS_ERROR) return LoadFailure::secure_connection;
    return LoadFailure::unreachable;
}

// A failed load of a page shows our own Persian page instead of the engine's English one or
// an empty window.
gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* failing_uri, GError* error,
                        gpointer data) {
    Page& page = *static_cast<Page*>(data);
    auto failure = failure_to_show(error, page.navigation.first_document_pending);
    if (!failure) return FALSE;
    show_failure_page(page, failing_uri, *failure);
    return TRUE;
}

// An untrusted certificate is a failed load like any other, shown with our own page.
gboolean on_load_failed_with_tls_errors(WebKitWebView*, gchar* failing_uri, GTlsCertificate*,
                                        GTlsCertificateFlags, gpointer data) {
    show_failure_page(*static_cast<Page*>(data), failing_uri, LoadFailure::secure_connection);
    return TRUE;
}

// What the deadline of a load that had committed asks of its document.
struct DeadlineCheck {
    Page* page;
    unsigned load_number;
};

// A document still being read when its time is up came a byte at a time, or stopped coming.
void on_ready_state(GObject* web_view, GAsyncResult* result, gpointer data) {
    std::unique_ptr<DeadlineCheck> check(static_cast<DeadlineCheck*>(data));
    GError* error = nullptr;
    GObjectPtr<JSCValue> state(
        webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(web_view), result, &error));
    GErrorPtr failed(error);
    if (failed && g_error_matches(failed.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
    Page& page = *check->page;
    if (!state || check->load_number != page.navigation.load_number) return;
    GCharPtr text(jsc_value_to_string(state.get()));
    if (!text || std::string_view(text.get()) != "loading") return;
    const char* uri = webkit_web_view_get_uri(page.web_view);
    std::string address = uri != nullptr ? uri : page.navigation.started_uri;
    show_failure_page(page, address.c_str(), LoadFailure::timed_out);
}

gboolean on_load_deadline(gpointer data) {
    Page& page = *static_cast<Page*>(data);
    Navigation& navigation = page.navigation;
    navigation.load_deadline.forget();
    const char* uri = webkit_web_view_get_uri(page.web_view);
    std::string address = uri != nullptr ? uri : navigation.started_uri;
    if (!navigation.load_committed) {
        show_failure_page(page, address.c_str(), LoadFailure::timed_out);
        return G_SOURCE_REMOVE;
    }
    // The document is there; whether it shows depends on whether it has been read.
    webkit_web_view_evaluate_javascript(
        page.web_view, "document.readyState", -1, PROGRAM_SCRIPT_WORLD, nullptr,
        page.cancellable.get(), on_ready_state, new DeadlineCheck{&page, navigation.load_number});
    return G_SOURCE_REMOVE;
}

}  // namespace

void attach_navigation(Page& page, std::string address,
                       std::function<std::string()> forget_stored_address) {
    Navigation& navigation = page.navigation;
    navigation.address = std::move(address);
    navigation.forget_stored_address = std::move(forget_stored_address);
    add_site(navigation.sites, navigation.address);
    page_connect(page, page.web_view, "create", G_CALLBACK(on_create));
    page_connect(page, page.web_view, "decide-policy", G_CALLBACK(on_decide_policy));
    page_connect(page, page.web_view, "load-failed", G_CALLBACK(on_load_failed));
    page_connect(page, page.web_view, "load-failed-with-tls-errors",
                 G_CALLBACK(on_load_failed_with_tls_errors));
}

void load_start_address(Page& page) {
    page.navigation.first_document_pending = true;
    webkit_web_view_load_uri(page.web_view, page.navigation.address.c_str());
}

bool navigation_load_changed(Page& page, WebKitLoadEvent event) {
    Navigation& navigation = page.navigation;
    const char* uri = webkit_web_view_get_uri(page.web_view);
    if (event == WEBKIT_LOAD_STARTED) {
        navigation.failure_page_loading = std::exchange(navigation.failure_page_requested, false);
        navigation.started_uri = uri != nullptr ? uri : "";
        ++navigation.load_number;
        navigation.load_committed = false;
        navigation.load_deadline.reset();
        if (!navigation.failure_page_loading) {
            navigation.load_deadline.reset(
                g_timeout_add_seconds(LOAD_DEADLINE_SECONDS, on_load_deadline, &page));
        }
        // Whatever is loaded now is the try; the failure page's own tries wait for its end.
        failure_retry_stop(page);
        hide_crashed_page(page);
        return false;
    }
    if (event == WEBKIT_LOAD_FINISHED) {
        navigation.load_deadline.reset();
        if (navigation.showing_failure_page && !navigation.failure_page_loading) {
            if (navigation.failure_of_application) {
                failure_retry_start(page, navigation.failed_address, navigation.failure);
            } else {
                describe_other_site_failure(page, navigation.failure);
            }
        }
        return false;
    }
    if (event != WEBKIT_LOAD_COMMITTED) return false;
    navigation.load_committed = true;
    if (refused_port_shown_blank(navigation.started_uri, uri != nullptr ? uri : "")) {
        std::string failing = std::exchange(navigation.started_uri, {});
        show_failure_page(page, failing.c_str(), LoadFailure::blocked_port);
        return false;
    }
    navigation.showing_failure_page = std::exchange(navigation.failure_page_loading, false);
    if (!navigation.showing_failure_page) {
        failure_retry_page_shown(page);
        if (navigation.first_document_pending) {
            navigation.first_document_pending = false;
            if (uri != nullptr) add_site(navigation.sites, uri);
        }
    }
    return true;
}

void navigation_web_process_terminated(Page& page, WebKitWebProcessTerminationReason reason) {
    Navigation& navigation = page.navigation;
    navigation.load_deadline.reset();
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
    gint64 now = g_get_monotonic_time();
    if (now - navigation.last_crash_reload > CRASH_WINDOW_US) navigation.crash_reloads = 0;
    const char* shown = webkit_web_view_get_uri(page.web_view);
    navigation.crashed_address = shown != nullptr ? shown : navigation.address;
    if (navigation.crash_reloads >= CRASH_RELOAD_BUDGET) {
        // Left as it is, the page would be its last frame with no process behind it.
        show_crashed_page(page);
        return;
    }
    ++navigation.crash_reloads;
    navigation.last_crash_reload = now;
    webkit_web_view_load_uri(page.web_view, navigation.crashed_address.c_str());
}

void reload_crashed_page(Page& page) {
    page.navigation.crash_reloads = 0;
    // The engine forgets the address of a page whose process it did not start again.
    webkit_web_view_load_uri(page.web_view, page.navigation.crashed_address.c_str());
}

bool shows_application_page(const Page& page) {
    const char* uri = webkit_web_view_get_uri(page.web_view);
    const Navigation& navigation = page.navigation;
    if (navigation.showing_failure_page) return navigation.failure_of_application;
    return uri != nullptr && is_application_address(navigation.sites, uri);
}

void return_to_application(Page& page) {
    // The back list runs from the nearest page backwards.
    GList* back = webkit_back_forward_list_get_back_list(
        webkit_web_view_get_back_forward_list(page.web_view));
    WebKitBackForwardListItem* target = nullptr;
    for (GList* item = back; item != nullptr && target == nullptr; item = item->next) {
        auto* entry = static_cast<WebKitBackForwardListItem*>(item->data);
        const char* uri = webkit_back_forward_list_item_get_uri(entry);
        if (uri != nullptr && is_application_address(page.navigation.sites, uri)) target = entry;
    }
    g_list_free(back);
    if (target != nullptr) {
        webkit_web_view_go_to_back_forward_list_item(page.web_view, target);
    } else {
        webkit_web_view_load_uri(page.web_view, page.navigation.address.c_str());
    }
}

}  // namespace tarno_vesk
