// Which pages belong to the application: only they may command the program.
//
// A site is a scheme and a host's registrable domain (the part a single owner registers,
// taken from the Public Suffix List), so www.shop.example and shop.example are one site while
// shop.github.io and other.github.io are two. An IP address, `localhost` or a host without a
// registrable domain is its own site, exactly as written. Every file: page is one site. Ports
// do not count.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarno_vesk {

struct Site {
    std::string scheme;  // lower case
    std::string host;    // registrable domain or exact host, lower case; empty for file:
    bool operator==(const Site&) const = default;
};

// The scheme and host of an address, read as the engine reads it: the scheme in lower case, the
// host as the engine keeps it (an IPv4 address in dotted decimal from any of the forms the
// engine takes, an IPv6 one in brackets and shortest form, a name in lower-case ASCII with
// international labels as punycode); the host is empty for file:. Nothing for an address the
// engine could not load as a page of a server or a file (data:, about:, no host, a host the
// engine refuses).
struct AddressHost {
    std::string scheme;
    std::string host;
};
std::optional<AddressHost> address_host(std::string_view address);

// The site of an absolute address, or nothing for addresses that have none (data:, about:,
// anything that does not parse as a URI with a host, but file:).
std::optional<Site> site_of(std::string_view address);

// The sites whose pages may command the program during one run: that of the start address
// and that of the first document the start address led to.
struct ApplicationSites {
    std::vector<Site> sites;
};

// Adds the site of `address`, if it has one and it is not there yet.
void add_site(ApplicationSites& sites, std::string_view address);

// Whether the page at `address` belongs to one of the sites.
bool is_application_address(const ApplicationSites& sites, std::string_view address);

}  // namespace tarno_vesk
