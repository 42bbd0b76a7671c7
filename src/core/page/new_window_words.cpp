#include "page/new_window_words.hpp"

#include "glib/gobject_ptr.hpp"
#include "page/shown_address.hpp"
#include "text/unicode.hpp"

namespace tarno_vesk {
namespace {

// Escapes are kept as the engine wrote them: the address is only taken apart and put together.
constexpr auto URI_FLAGS = GUriFlags(G_URI_FLAGS_ENCODED | G_URI_FLAGS_PARSE_RELAXED);

// The formatter miscounts the width of the zero-width non-joiner.
// clang-format off
constexpr std::string_view TOO_LONG =
    "این نشانی برای مرورگر بیش از اندازه بلند است و به آن داده نمی‌شود:";
// clang-format on

}  // namespace

std::optional<std::string> address_without_credentials(std::string_view address) {
    const std::string text(address);
    GUriPtr uri(g_uri_parse(text.c_str(), URI_FLAGS, nullptr));
    if (!uri) return std::nullopt;
    if (g_uri_get_userinfo(uri.get()) == nullptr) return text;
    GCharPtr joined(g_uri_join(URI_FLAGS, g_uri_get_scheme(uri.get()), nullptr,
                               g_uri_get_host(uri.get()), g_uri_get_port(uri.get()),
                               g_uri_get_path(uri.get()), g_uri_get_query(uri.get()),
                               g_uri_get_fragment(uri.get())));
    return std::string(joined.get());
}

std::optional<NewWindowWords> new_window_words(std::string_view origin, std::string_view address) {
    const std::string text(address);
    GCharPtr scheme(g_uri_parse_scheme(text.c_str()));
    const bool web = scheme && (g_ascii_strcasecmp(scheme.get(), "http") == 0 ||
                                g_ascii_strcasecmp(scheme.get(), "https") == 0);
    if (!web) return std::nullopt;
    auto clean = address_without_credentials(address);
    if (!clean) return std::nullopt;

    NewWindowWords words;
    // clang-format off
    words.title = origin.empty()
        ? "پیوند یکی از سایت‌های این صفحه در پنجرهٔ تازه باز نمی‌شود"
        : "پیوند سایت " + left_to_right_isolate(origin) + " در پنجرهٔ تازه باز نمی‌شود";
    // clang-format on
    const std::string shown = left_to_right_isolate(shown_address(*clean));
    if (clean->size() > MAX_BROWSER_ADDRESS_BYTES) {
        // A line of its own starts right to left like the rest of the notice, not with the
        // direction of the address's first letter.
        words.text = std::string(TOO_LONG) + "\n\u200F" + shown;
    } else {
        words.text = shown;
        words.browser_address = std::move(*clean);
    }
    return words;
}

}  // namespace tarno_vesk
