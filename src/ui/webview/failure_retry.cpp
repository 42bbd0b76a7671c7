#include "webview/failure_retry.hpp"

#include <algorithm>
#include <utility>

#include "json/json_writer.hpp"
#include "page/failure_page.hpp"
#include "page/retry_schedule.hpp"
#include "webview/channel.hpp"
#include "webview/page.hpp"
#include "window/accessible_name.hpp"

namespace tarno_vesk {
namespace {

// A try that has had no answer in this time counts as failed: the server accepted and never
// answered.
constexpr guint TRY_TIMEOUT_SECONDS = 15;

// Sets the text of an element of the failure page, from the program's own script world.
void set_text(Page& page, const char* id, std::string_view text) {
    std::string script = "(() => { const e = document.getElementById('";
    script += id;
    script += "'); if (e) e.textContent = ";
    json::append_string(script, text);
    script += "; })();";
    webkit_web_view_evaluate_javascript(page.web_view, script.c_str(), -1, PROGRAM_SCRIPT_WORLD,
                                        nullptr, nullptr, nullptr, nullptr);
}

// The engine shows nothing of a page's content to screen readers with GTK 4.8, so what the
// failure page says is the web view's accessible name while it is shown.
void describe_failure_page(Page& page) {
    const FailureRetry& retry = page.failure_retry;
    std::string words(APPLICATION_FAILURE_HEADING);
    words += ". ";
    words.append(failure_reason_text(retry.failure));
    words += ' ';
    words.append(failure_advice_text(retry.shown_case));
    set_accessible_name(GTK_WIDGET(page.web_view), words);
}

int seconds_left(const FailureRetry& retry) {
    const gint64 left = retry.next_try - g_get_monotonic_time();
    return static_cast<int>(std::max<gint64>(0, (left + G_USEC_PER_SEC - 1) / G_USEC_PER_SEC));
}

void try_now(Page& page);

gboolean on_tick(gpointer data) {
    Page& page = *static_cast<Page*>(data);
    FailureRetry& retry = page.failure_retry;
    const int left = seconds_left(retry);
    if (left > 0) {
        set_text(page, "next-try", next_try_words(left));
        return G_SOURCE_CONTINUE;
    }
    retry.tick.forget();
    try_now(page);
    return G_SOURCE_REMOVE;
}

// Waits for the next try, the pause growing with each try that failed.
void wait_for_next_try(Page& page) {
    FailureRetry& retry = page.failure_retry;
    retry.next_try =
        g_get_monotonic_time() + gint64(retry_pause_seconds(retry.tries)) * G_USEC_PER_SEC;
    set_text(page, "next-try", next_try_words(seconds_left(retry)));
    retry.tick.reset(g_timeout_add_seconds(1, on_tick, &page));
}

void cancel_try(FailureRetry& retry) {
    if (retry.try_under_way) g_cancellable_cancel(retry.try_under_way.get());
    retry.try_under_way.reset();
}

// The server has answered: the address is loaded, which takes the failure page away.
void answered(Page& page) {
    FailureRetry& retry = page.failure_retry;
    retry.try_under_way.reset();
    const std::string address = retry.address;
    failure_retry_stop(page);
    webkit_web_view_load_uri(page.web_view, address.c_str());
}

void not_answered(Page& page) {
    FailureRetry& retry = page.failure_retry;
    retry.try_under_way.reset();
    ++retry.tries;
    wait_for_next_try(page);
}

// Any answer at all, whatever its status, is a server that answers.
void on_server_tried(GObject* session, GAsyncResult* result, gpointer data) {
    GError* error = nullptr;
    GObjectPtr<GInputStream> body(soup_session_send_finish(SOUP_SESSION(session), result, &error));
    GErrorPtr failed(error);
    if (failed && g_error_matches(failed.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
    Page& page = *static_cast<Page*>(data);
    if (body) {
        answered(page);
    } else {
        not_answered(page);
    }
}

void on_file_tried(GObject* file, GAsyncResult* result, gpointer data) {
    GError* error = nullptr;
    GObjectPtr<GFileInfo> info(g_file_query_info_finish(G_FILE(file), result, &error));
    GErrorPtr failed(error);
    if (failed && g_error_matches(failed.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
    Page& page = *static_cast<Page*>(data);
    if (info) {
        answered(page);
    } else {
        not_answered(page);
    }
}

void try_now(Page& page) {
    FailureRetry& retry = page.failure_retry;
    retry.tick.reset();
    cancel_try(retry);
    set_text(page, "next-try", next_try_words(0));
    retry.try_under_way.reset(g_cancellable_new());
    if (retry.address.starts_with("file:")) {
        auto file = adopt(g_file_new_for_uri(retry.address.c_str()));
        g_file_query_info_async(file.get(), G_FILE_ATTRIBUTE_STANDARD_TYPE, G_FILE_QUERY_INFO_NONE,
                                G_PRIORITY_DEFAULT, retry.try_under_way.get(), on_file_tried,
                                &page);
        return;
    }
    SoupMessage* message = soup_message_new("GET", retry.address.c_str());
    if (message == nullptr) {
        retry.try_under_way.reset();
        return;  // an address the engine could have loaded always makes a request
    }
    if (!retry.session) {
        retry.session.reset(soup_session_new_with_options("timeout", TRY_TIMEOUT_SECONDS, nullptr));
    }
    soup_session_send_async(retry.session.get(), message, G_PRIORITY_DEFAULT,
                            retry.try_under_way.get(), on_server_tried, &page);
    g_object_unref(message);
}

// The network came or went: the advice may change, and a network that is back is tried at once.
void network_state_changed(Page& page, bool available) {
    FailureRetry& retry = page.failure_retry;
    const bool back = available && !retry.network_available;
    retry.network_available = available;
    if (!retry.shown) return;
    const FailureCase now = failure_case(retry.address, retry.failure, available);
    if (now != retry.shown_case) {
        retry.shown_case = now;
        set_text(page, "advice", failure_advice_text(now));
        describe_failure_page(page);
    }
    // A network that is back is tried at once; another change (a new connection, a new route)
    // starts a try unless one is under way, so that a burst of changes never stacks tries.
    if (back || (available && !retry.try_under_way)) try_now(page);
}

// The signal's own argument is what the monitor's routes say (GLib 2.74); the property is
// what the desktop's network service says, where there is one.
void on_network_changed(GNetworkMonitor* monitor, gboolean, gpointer page) {
    network_state_changed(*static_cast<Page*>(page),
                          g_network_monitor_get_network_available(monitor));
}

void on_network_available(GNetworkMonitor* monitor, GParamSpec*, gpointer page) {
    network_state_changed(*static_cast<Page*>(page),
                          g_network_monitor_get_network_available(monitor));
}

}  // namespace

FailureRetry::~FailureRetry() {
    cancel_try(*this);
}

bool network_available(Page& page) {
    FailureRetry& retry = page.failure_retry;
    if (retry.monitor == nullptr) {
        // The desktop's monitor may ask the system bus at first use: not at start.
        retry.monitor = g_network_monitor_get_default();
        retry.network_available = g_network_monitor_get_network_available(retry.monitor);
        // Some monitors tell a change by the property only, others by the signal only.
        page_connect(page, retry.monitor, "network-changed", G_CALLBACK(on_network_changed));
        page_connect(page, retry.monitor, "notify::network-available",
                     G_CALLBACK(on_network_available));
    }
    return retry.network_available;
}

void failure_retry_start(Page& page, std::string address, LoadFailure failure) {
    FailureRetry& retry = page.failure_retry;
    failure_retry_stop(page);
    retry.address = std::move(address);
    retry.failure = failure;
    retry.shown_case = failure_case(retry.address, failure, network_available(page));
    describe_failure_page(page);
    retry.shown = retry_helps(retry.shown_case);
    if (retry.shown) wait_for_next_try(page);
}

void describe_other_site_failure(Page& page, LoadFailure failure) {
    failure_retry_stop(page);
    std::string words(OTHER_SITE_FAILURE_HEADING);
    words += ". ";
    words.append(failure_reason_text(failure));
    words += ' ';
    words.append(other_site_failure_advice_text());
    set_accessible_name(GTK_WIDGET(page.web_view), words);
}

void failure_retry_stop(Page& page) {
    FailureRetry& retry = page.failure_retry;
    retry.shown = false;
    retry.tick.reset();
    cancel_try(retry);
}

void failure_retry_page_shown(Page& page) {
    failure_retry_stop(page);
    page.failure_retry.tries = 0;
    set_accessible_name(GTK_WIDGET(page.web_view), PAGE_NAME);
}

}  // namespace tarno_vesk
