// Origins as the engine sees them.
#pragma once

#include <webkit/webkit.h>

#include <memory>
#include <string>

namespace tarno_vesk {

struct SecurityOriginUnref {
    void operator()(WebKitSecurityOrigin* origin) const { webkit_security_origin_unref(origin); }
};
using SecurityOriginPtr = std::unique_ptr<WebKitSecurityOrigin, SecurityOriginUnref>;

// The origin of an address as the engine writes it ("http://127.0.0.1:8080"), or empty for an
// address that has none of its own (about:blank, data:).
std::string origin_of_address(const char* uri);

}  // namespace tarno_vesk
