/*
 * Sorts a failed load into the case that picks the failure page's advice. failure_case first
 * settles the failures and schemes that can never load, then asks host_place where the host that
 * address_host gives is. host_place reads bracketed IPv6 literals, dotted IPv4 literals and names
 * in that order, handing literals to place_of_v4 or place_of_v6, which test address prefixes.
 * retry_helps then says whether the resulting case is worth trying again.
 */
#include "page/failure_case.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include "shell/app_site.hpp"

namespace tarno_vesk {
namespace {

// Names no server on the internet can have: multicast DNS, the names home routers give, the
// home network's own domain and the one reserved for private use.
constexpr std::array<std::string_view, 4> LOCAL_SUFFIXES = {".local", ".lan", ".home.arpa",
                                                            ".internal"};

HostPlace place_of_v4(std::uint32_t a) {
    const auto in = [a](std::uint32_t net, int bits) {
        return (a >> (32 - bits)) == (net >> (32 - bits));
    };
    // 0.0.0.0 reaches this computer on Linux, as the loopback network does.
    if (in(0x7F000000, 8) || a == 0) return HostPlace::this_computer;
    // These are the private ranges and the link-local range; every other address counts as
    // internet.
    if (in(0x0A000000, 8) || in(0xAC100000, 12) || in(0xC0A80000, 16) || in(0xA9FE0000, 16)) {
        return HostPlace::local_network;
    }
    return HostPlace::internet;
}

HostPlace place_of_v6(const in6_addr& address) {
    const std::uint8_t* b = address.s6_addr;
    static constexpr std::uint8_t LOOPBACK[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    static constexpr std::uint8_t UNSPECIFIED[16] = {};
    if (std::equal(b, b + 16, LOOPBACK) || std::equal(b, b + 16, UNSPECIFIED)) {
        return HostPlace::this_computer;
    }
    // An IPv4 address written as IPv6 (::ffff:a.b.c.d) is where its IPv4 address is.
    static constexpr std::uint8_t MAPPED[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    if (std::equal(b, b + 12, MAPPED)) {
        // The last four bytes, most significant first, rebuild the host-order value that
        // place_of_v4 expects.
        return place_of_v4(std::uint32_t(b[12]) << 24 | std::uint32_t(b[13]) << 16 |
                           std::uint32_t(b[14]) << 8 | b[15]);
    }
    // Unique local (fc00::/7) and link-local (fe80::/10) addresses.
    if ((b[0] & 0xFE) == 0xFC || (b[0] == 0xFE && (b[1] & 0xC0) == 0x80)) {
        return HostPlace::local_network;
    }
    return HostPlace::internet;
}

}  // namespace

HostPlace host_place(std::string_view host) {
    // A bracketed host is an IPv6 literal; one that does not parse is taken for an internet
    // server.
    if (host.starts_with('[') && host.ends_with(']')) {
        in6_addr v6{};
        const std::string inside(host.substr(1, host.size() - 2));
        if (inet_pton(AF_INET6, inside.c_str(), &v6) == 1) return place_of_v6(v6);
        return HostPlace::internet;
    }
    in_addr v4{};
    const std::string name(host);
    // ntohl turns the network-order address into the host-order value that the prefix tests shift.
    if (inet_pton(AF_INET, name.c_str(), &v4) == 1) return place_of_v4(ntohl(v4.s_addr));
    std::string_view bare = host;
    // One trailing dot is dropped, so "localhost." and "shop.lan." match like their plain forms.
    if (bare.ends_with('.')) bare.remove_suffix(1);
    if (bare == "localhost" || bare.ends_with(".localhost")) return HostPlace::this_computer;
    // A name with no dot at all, such as "server", is taken as local.
    if (bare.find('.') == std::string_view::npos) return HostPlace::local_network;
    for (std::string_view suffix : LOCAL_SUFFIXES) {
        if (bare.ends_with(suffix)) return HostPlace::local_network;
    }
    return HostPlace::internet;
}

FailureCase failure_case(std::string_view address, LoadFailure failure, bool network_available) {
    // These two failures decide the case whatever the address is, so they are checked before the
    // address is read.
    if (failure == LoadFailure::blocked_port || failure == LoadFailure::cannot_show) {
        return FailureCase::cannot_work;
    }
    auto parts = address_host(address);
    if (!parts) return FailureCase::cannot_work;
    // A file address gives missing_file whatever failure was reported.
    if (parts->scheme == "file") return FailureCase::missing_file;
    if (parts->scheme != "http" && parts->scheme != "https") return FailureCase::cannot_work;
    if (failure == LoadFailure::secure_connection) return FailureCase::secure_connection;
    const HostPlace place = host_place(parts->host);
    // A server on this computer needs no network.
    if (place == HostPlace::this_computer) return FailureCase::this_computer;
    if (!network_available) return FailureCase::no_network;
    return place == HostPlace::local_network ? FailureCase::local_network : FailureCase::internet;
}

bool retry_helps(FailureCase failure_case) {
    return failure_case != FailureCase::cannot_work;
}

}  // namespace tarno_vesk
