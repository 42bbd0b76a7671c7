#include "webview/new_window_notice.hpp"

#include <libsoup/soup.h>

#include <string>

#include "page/new_window_words.hpp"
#include "platform/environment.hpp"
#include "platform/programs.hpp"
#include "webview/page.hpp"
#include "webview/security_origin.hpp"

namespace tarno_vesk {
namespace {

// The formatter miscounts the width of the zero-width non-joiner.
// clang-format off
constexpr const char* OPEN_IN_BROWSER = "باز کردن در مرورگر";
// clang-format on

// The desktop's browser, as the desktop opens any address.
void open_in_browser(const std::string& address) {
    auto opener = platform::find_program("xdg-open", platform::read_env("PATH").text);
    if (opener) platform::start_detached(*opener, {address});
}

// A press reaches this capture handler of the page's stage before the web view, and so before
// its web process can act on it: a request for a window that comes after it always finds it
// counted.
gboolean on_event(GtkEventControllerLegacy*, GdkEvent* event, gpointer data) {
    const GdkEventType type = gdk_event_get_event_type(event);
    if (type == GDK_BUTTON_PRESS || type == GDK_KEY_PRESS || type == GDK_TOUCH_BEGIN) {
        ++static_cast<Page*>(data)->new_window_notice.presses;
    }
    return FALSE;
}

// The origin of the document that asked: the engine sends the request with that document's
// address or origin as its referrer, unless the document forbade it; then the program's record
// of the page's frames tells it where there is only one origin.
std::string origin_that_asked(const Page& page, WebKitURIRequest* request) {
    SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request);
    const char* referrer =
        headers != nullptr ? soup_message_headers_get_one(headers, "Referer") : nullptr;
    if (referrer != nullptr) {
        std::string origin = origin_of_address(referrer);
        if (!origin.empty()) return origin;
    }
    return asking_origin(page);
}

}  // namespace

void attach_new_window_notice(Page& page) {
    GtkEventController* presses = gtk_event_controller_legacy_new();
    gtk_event_controller_set_propagation_phase(presses, GTK_PHASE_CAPTURE);
    page_connect(page, presses, "event", G_CALLBACK(on_event));
    gtk_widget_add_controller(GTK_WIDGET(page.stage), presses);
}

void tell_of_new_window(Page& page, WebKitNavigationAction* action) {
    if (action == nullptr || !webkit_navigation_action_is_user_gesture(action)) return;
    NewWindowNotice& state = page.new_window_notice;
    if (state.told && state.told_press == state.presses) return;
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = webkit_uri_request_get_uri(request);
    auto words = new_window_words(origin_that_asked(page, request), uri != nullptr ? uri : "");
    if (!words) return;
    state.told = true;
    state.told_press = state.presses;

    NoticeContent content;
    content.kind = NoticeKind::info;
    content.title = std::move(words->title);
    content.text = std::move(words->text);
    if (!words->browser_address.empty()) {
        content.buttons = {
            {OPEN_IN_BROWSER,
             [address = std::move(words->browser_address)] { open_in_browser(address); }, true}};
    }
    show_notice(page, std::move(content));
}

}  // namespace tarno_vesk
