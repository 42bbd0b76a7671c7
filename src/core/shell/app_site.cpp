#include "shell/app_site.hpp"

#include <arpa/inet.h>
#include <idn2.h>
#include <libpsl.h>

#include <algorithm>
#include <memory>

namespace tarno_vesk {
namespace {

// An address is taken apart the way the engine's URL parser (the URL Standard's) takes it
// apart, not by the strict URI grammar: pages leave [ ] | { } ^ ` \ and a lone % unescaped in
// queries and fragments every day, and the engine loads such addresses as they are. Only the
// scheme and the host are needed here.

bool is_alpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
bool is_hex(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
int hex_value(char c) {
    return is_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10;
}

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// The address as the parser reads it: no control characters or spaces at either end, and no
// tab or line break anywhere.
std::string cleaned(std::string_view address) {
    while (!address.empty() && static_cast<unsigned char>(address.front()) <= 0x20) {
        address.remove_prefix(1);
    }
    while (!address.empty() && static_cast<unsigned char>(address.back()) <= 0x20) {
        address.remove_suffix(1);
    }
    std::string out;
    out.reserve(address.size());
    for (char c : address) {
        if (c != '\t' && c != '\n' && c != '\r') out += c;
    }
    return out;
}

// The schemes whose addresses always have a host, and in which '\' stands for '/'.
bool is_special(std::string_view scheme) {
    return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
           scheme == "ftp";
}

// Characters no host may hold once its %-escapes are decoded.
bool forbidden_in_host(unsigned char c) {
    static constexpr std::string_view forbidden = " #%/:<>?@[\\]^|";
    return c < 0x20 || c == 0x7F || forbidden.find(static_cast<char>(c)) != std::string::npos;
}

// The host's %-escapes decoded; nothing where one is malformed (a '%' would be left over, and
// no host may hold one).
std::optional<std::string> percent_decoded(std::string_view host) {
    std::string out;
    for (size_t i = 0; i < host.size(); ++i) {
        if (host[i] != '%') {
            out += host[i];
            continue;
        }
        if (i + 2 >= host.size() || !is_hex(host[i + 1]) || !is_hex(host[i + 2])) {
            return std::nullopt;
        }
        out += static_cast<char>(hex_value(host[i + 1]) * 16 + hex_value(host[i + 2]));
        i += 2;
    }
    return out;
}

// Whether the host is meant as an IPv4 address: its last label (a final dot aside) is a
// number, decimal or 0x hexadecimal.
bool ends_in_a_number(std::string_view host) {
    if (host.ends_with('.')) host.remove_suffix(1);
    std::string_view last = host.substr(host.find_last_of('.') + 1);
    if (last.empty()) return false;
    if (std::all_of(last.begin(), last.end(), is_digit)) return true;
    if (!last.starts_with("0x") && !last.starts_with("0X")) return false;
    return std::all_of(last.begin() + 2, last.end(), is_hex);
}

// The host in the form the engine keeps it: an IPv4 address in dotted decimal (from any of the
// forms it reads: 0x7f.1, 2130706433, ...), an IPv6 one in brackets and shortest form, a name in
// lower case ASCII with international labels as punycode. Nothing for a host the engine
// refuses.
std::optional<std::string> canonical_host(std::string_view host) {
    char text[INET6_ADDRSTRLEN] = {};
    if (host.starts_with('[')) {
        if (!host.ends_with(']')) return std::nullopt;
        in6_addr v6{};
        const std::string inside(host.substr(1, host.size() - 2));
        if (inet_pton(AF_INET6, inside.c_str(), &v6) != 1) return std::nullopt;
        return "[" + std::string(inet_ntop(AF_INET6, &v6, text, sizeof text)) + "]";
    }
    auto decoded = percent_decoded(host);
    if (!decoded || decoded->empty()) return std::nullopt;
    for (char c : *decoded) {
        if (forbidden_in_host(static_cast<unsigned char>(c))) return std::nullopt;
    }
    std::string name;
    if (std::all_of(decoded->begin(), decoded->end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        name = lower(*decoded);
    } else {
        // Unicode names as the engine turns them into ASCII: UTS #46, non-transitional, so a
        // Persian name keeps its zero-width non-joiner.
        char* ascii = nullptr;
        if (idn2_to_ascii_8z(decoded->c_str(), &ascii, IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL) !=
            IDN2_OK) {
            return std::nullopt;
        }
        name = lower(ascii);
        idn2_free(ascii);
    }
    if (ends_in_a_number(name)) {
        std::string number = name;
        if (number.ends_with('.')) number.pop_back();
        in_addr v4{};
        if (inet_aton(number.c_str(), &v4) == 0) return std::nullopt;
        return std::string(inet_ntop(AF_INET, &v4, text, sizeof text));
    }
    return name;
}

// The newest of the list built into libpsl and the one the system keeps up to date. Loaded
// once; it is never changed afterwards.
const psl_ctx_t* public_suffixes() {
    static const std::unique_ptr<psl_ctx_t, decltype(&psl_free)> latest(psl_latest(nullptr),
                                                                        &psl_free);
    return latest ? latest.get() : psl_builtin();
}

// The registrable domain of a name, or the host itself where it has none (an IP address,
// localhost, a bare name, a public suffix).
std::string host_site(const std::string& host) {
    if (host.starts_with('[')) return host;
    in_addr v4{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return host;
    const psl_ctx_t* suffixes = public_suffixes();
    const char* domain = suffixes ? psl_registrable_domain(suffixes, host.c_str()) : nullptr;
    return domain != nullptr ? std::string(domain) : host;
}

}  // namespace

std::optional<AddressHost> address_host(std::string_view address) {
    const std::string text = cleaned(address);
    const size_t colon = text.find(':');
    if (colon == 0 || colon == std::string::npos || !is_alpha(text[0])) return std::nullopt;
    for (char c : std::string_view(text).substr(0, colon)) {
        if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
    }
    std::string scheme = lower(std::string_view(text).substr(0, colon));
    std::string_view rest = std::string_view(text).substr(colon + 1);

    if (scheme == "file") return AddressHost{scheme, ""};
    if (scheme == "blob") {
        // A blob: address belongs to the page that made it, named inside it.
        return lower(rest.substr(0, 5)) == "blob:" ? std::nullopt : address_host(rest);
    }
    // Web addresses take any run of '/' and '\' before the host; other schemes have a host
    // only after "//".
    std::string_view ends_authority = "/?#";
    if (is_special(scheme)) {
        rest.remove_prefix(std::min(rest.find_first_not_of("/\\"), rest.size()));
        ends_authority = "/\\?#";
    } else if (rest.starts_with("//")) {
        rest.remove_prefix(2);
    } else {
        return std::nullopt;
    }
    std::string_view authority = rest.substr(0, rest.find_first_of(ends_authority));
    // A user name and password end at the last '@'; they never count.
    if (auto at = authority.rfind('@'); at != std::string_view::npos) {
        authority.remove_prefix(at + 1);
    }
    // The port, after the host (after the ']' of an IPv6 address), is only checked.
    size_t host_end = authority.find(':');
    if (authority.starts_with('[')) {
        host_end = authority.find(']');
        if (host_end == std::string_view::npos) return std::nullopt;
        ++host_end;
    }
    std::string_view host = authority.substr(0, host_end);
    std::string_view port = authority.substr(host.size());
    if (!port.empty() && (port[0] != ':' || !std::all_of(port.begin() + 1, port.end(), is_digit))) {
        return std::nullopt;
    }
    auto canonical = canonical_host(host);
    if (!canonical) return std::nullopt;
    return AddressHost{std::move(scheme), std::move(*canonical)};
}

std::optional<Site> site_of(std::string_view address) {
    auto parts = address_host(address);
    if (!parts) return std::nullopt;
    if (parts->scheme == "file") return Site{parts->scheme, ""};
    return Site{std::move(parts->scheme), host_site(parts->host)};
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
