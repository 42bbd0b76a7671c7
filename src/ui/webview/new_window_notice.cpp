#include "webview/new_window_notice.hpp"

#include <string_view>

#include "glib/gobject_ptr.hpp"
#include "page/shown_address.hpp"
#include "platform/environment.hpp"
#include "platform/programs.hpp"
#include "text/unicode.hpp"
#include "webview/page.hpp"

namespace tarno_vesk {
namespace {

// The formatter miscounts the width of the zero-width non-joiner.
// clang-format off
constexpr const char* TITLE = "این پیوند در پنجرهٔ تازه باز نمی‌شود";
constexpr const char* OPEN_IN_BROWSER = "باز کردن در مرورگر";
// clang-format on

// A second request for the same address this soon comes from the same click.
constexpr gint64 SAME_CLICK_US = G_USEC_PER_SEC;

bool web_address(const char* uri) {
    GCharPtr scheme(uri != nullptr ? g_uri_parse_scheme(uri) : nullptr);
    if (!scheme) return false;
    std::string_view name = scheme.get();
    return g_ascii_strcasecmp(name.data(), "http") == 0 ||
           g_ascii_strcasecmp(name.data(), "https") == 0;
}

// The desktop's browser, as the desktop opens any address.
void open_in_browser(const std::string& address) {
    auto opener = platform::find_program("xdg-open", platform::read_env("PATH").text);
    if (opener) platform::start_detached(*opener, {address});
}

}  // namespace

void tell_of_new_window(Page& page, WebKitNavigationAction* action) {
    if (action == nullptr || !webkit_navigation_action_is_user_gesture(action)) return;
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (!web_address(uri)) return;
    NewWindowNotice& state = page.new_window_notice;
    const gint64 now = g_get_monotonic_time();
    if (state.last_address == uri && now - state.last_time < SAME_CLICK_US) return;
    state.last_address = uri;
    state.last_time = now;

    NoticeContent content;
    content.kind = NoticeKind::info;
    content.title = TITLE;
    content.text = left_to_right_isolate(shown_address(uri));
    content.buttons = {
        {OPEN_IN_BROWSER, [address = std::string(uri)] { open_in_browser(address); }, true}};
    show_notice(page, std::move(content));
}

}  // namespace tarno_vesk
