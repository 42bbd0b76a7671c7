/*
 * Asks the engine for an address's origin and gives it back as text.
 */
#include "webview/security_origin.hpp"

#include <string_view>

#include "glib/gobject_ptr.hpp"

namespace tarno_vesk {

std::string origin_of_address(const char* uri) {
    if (uri == nullptr) return {};
    SecurityOriginPtr origin(webkit_security_origin_new_for_uri(uri));
    GCharPtr text(origin ? webkit_security_origin_to_string(origin.get()) : nullptr);
    // An origin text of "null" counts as none, the same as a missing one.
    if (!text || std::string_view(text.get()) == "null") return {};
    return text.get();
}

}  // namespace tarno_vesk
