#include "shell/app_site.hpp"

#include <arpa/inet.h>
#include <libpsl.h>
#include <uriparser/Uri.h>

#include <algorithm>
#include <memory>

namespace tarno_vesk {
namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string_view range_text(const UriTextRangeA& range) {
    if (range.first == nullptr || range.afterLast == nullptr) return {};
    return {range.first, static_cast<size_t>(range.afterLast - range.first)};
}

// The newest of the list built into libpsl and the one the system keeps up to date. Loaded
// once; it is never changed afterwards.
const psl_ctx_t* public_suffixes() {
    static const std::unique_ptr<psl_ctx_t, decltype(&psl_free)> latest(psl_latest(nullptr),
                                                                        &psl_free);
    return latest ? latest.get() : psl_builtin();
}

std::string host_site(const UriUriA& uri) {
    char text[INET6_ADDRSTRLEN] = {};
    if (uri.hostData.ip4 != nullptr) {
        return inet_ntop(AF_INET, uri.hostData.ip4->data, text, sizeof text) ? text : "";
    }
    if (uri.hostData.ip6 != nullptr) {
        if (!inet_ntop(AF_INET6, uri.hostData.ip6->data, text, sizeof text)) return "";
        return "[" + std::string(text) + "]";
    }
    std::string host = lower(range_text(uri.hostText));
    if (uri.hostData.ipFuture.first != nullptr || host.empty()) return host;
    const psl_ctx_t* suffixes = public_suffixes();
    const char* domain = suffixes ? psl_registrable_domain(suffixes, host.c_str()) : nullptr;
    return domain != nullptr ? std::string(domain) : host;
}

}  // namespace

std::optional<Site> site_of(std::string_view address) {
    std::string text(address);
    UriUriA uri{};
    const char* error = nullptr;
    if (uriParseSingleUriA(&uri, text.c_str(), &error) != URI_SUCCESS) return std::nullopt;
    std::unique_ptr<UriUriA, decltype(&uriFreeUriMembersA)> owned(&uri, &uriFreeUriMembersA);

    std::string scheme = lower(range_text(uri.scheme));
    if (scheme == "file") return Site{scheme, ""};
    if (scheme == "blob") {
        // A blob: address belongs to the page that made it, named inside it.
        std::string_view rest = address.substr(address.find(':') + 1);
        return rest.starts_with("blob:") ? std::nullopt : site_of(rest);
    }
    if (scheme.empty() || uri.hostText.first == nullptr) return std::nullopt;
    std::string host = host_site(uri);
    if (host.empty()) return std::nullopt;
    return Site{std::move(scheme), std::move(host)};
}

void add_site(ApplicationSites& sites, std::string_view address) {
    auto site = site_of(address);
    if (!site) return;
    if (std::find(sites.sites.begin(), sites.sites.end(), *site) != sites.sites.end()) return;
    sites.sites.push_back(std::move(*site));
}

bool is_application_address(const ApplicationSites& sites, std::string_view address) {
    auto site = site_of(address);
    return site && std::find(sites.sites.begin(), sites.sites.end(), *site) != sites.sites.end();
}

}  // namespace tarno_vesk
