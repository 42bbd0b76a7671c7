#include "shell/app_site.hpp"

#include <gtest/gtest.h>

namespace tarno_vesk {
namespace {

TEST(SiteOf, SchemeAndRegistrableDomainOrExactHost) {
    struct Case {
        const char* address;
        std::optional<Site> site;
    } cases[] = {
        {"https://shop.example/app?desktop=windows", Site{"https", "shop.example"}},
        {"https://www.shop.example:8443/x", Site{"https", "shop.example"}},
        {"HTTPS://WWW.Shop.Example/", Site{"https", "shop.example"}},
        {"http://shop.example/", Site{"http", "shop.example"}},
        {"https://user:pw@a.b.shop.example/", Site{"https", "shop.example"}},
        // Public suffixes of more than one label: each owner is a site of its own.
        {"https://shop.co.ir/", Site{"https", "shop.co.ir"}},
        {"https://www.shop.co.ir/", Site{"https", "shop.co.ir"}},
        {"https://other.co.ir/", Site{"https", "other.co.ir"}},
        {"https://co.ir/", Site{"https", "co.ir"}},
        {"https://tarno.github.io/app", Site{"https", "tarno.github.io"}},
        {"https://attacker.github.io/", Site{"https", "attacker.github.io"}},
        {"https://github.io/", Site{"https", "github.io"}},
        {"https://shop.xn--mgba3a4f16a/", Site{"https", "shop.xn--mgba3a4f16a"}},
        // Addresses and names without a registrable domain stand for themselves.
        {"http://127.0.0.1:8000/app", Site{"http", "127.0.0.1"}},
        {"http://127.0.0.2:8000/app", Site{"http", "127.0.0.2"}},
        {"http://192.168.1.10/", Site{"http", "192.168.1.10"}},
        {"http://[::1]:8000/", Site{"http", "[::1]"}},
        {"http://[0:0:0:0:0:0:0:1]/", Site{"http", "[::1]"}},
        {"http://[FE80::1]/", Site{"http", "[fe80::1]"}},
        {"http://localhost:8000/", Site{"http", "localhost"}},
        {"http://LocalHost/", Site{"http", "localhost"}},
        {"http://shopserver/app", Site{"http", "shopserver"}},
        // Every file: page is one site.
        {"file:///usr/share/tarno-vesk/demo/index.html", Site{"file", ""}},
        {"file:///home/u/other.html", Site{"file", ""}},
        {"blob:https://www.shop.example/0b9f-11", Site{"https", "shop.example"}},
        // No site at all.
        {"about:blank", std::nullopt},
        {"data:text/html,<p>x", std::nullopt},
        {"blob:blob:https://shop.example/", std::nullopt},
        {"not an address", std::nullopt},
        {"", std::nullopt},
        {"mailto:a@shop.example", std::nullopt},
    };
    for (const auto& c : cases) {
        auto site = site_of(c.address);
        EXPECT_EQ(site.has_value(), c.site.has_value()) << c.address;
        if (site && c.site) {
            EXPECT_EQ(site->scheme, c.site->scheme) << c.address;
            EXPECT_EQ(site->host, c.site->host) << c.address;
        }
    }
}

TEST(ApplicationSites, OnlyTheStartSiteAndWhereItLedCommand) {
    ApplicationSites sites;
    add_site(sites, "https://shop.example/app?desktop=windows");
    add_site(sites, "https://www.shop.example/app");  // the same site again
    EXPECT_EQ(sites.sites.size(), 1u);

    EXPECT_TRUE(is_application_address(sites, "https://shop.example/other"));
    EXPECT_TRUE(is_application_address(sites, "https://cdn.shop.example:444/"));
    EXPECT_FALSE(is_application_address(sites, "http://shop.example/"));  // scheme counts
    EXPECT_FALSE(is_application_address(sites, "https://shop.example.attacker.example/"));
    EXPECT_FALSE(is_application_address(sites, "https://attackershop.example/"));
    EXPECT_FALSE(is_application_address(sites, "about:blank"));
    EXPECT_FALSE(is_application_address(sites, "file:///tmp/x.html"));

    // A start-up redirect from a local name to the address brings the second site in.
    ApplicationSites local;
    add_site(local, "http://localhost:8000/");
    add_site(local, "http://127.0.0.1:8000/app");
    EXPECT_TRUE(is_application_address(local, "http://127.0.0.1:9000/"));  // ports do not count
    EXPECT_TRUE(is_application_address(local, "http://localhost/"));
    EXPECT_FALSE(is_application_address(local, "http://127.0.0.2:8000/"));

    ApplicationSites nothing;
    add_site(nothing, "about:blank");
    EXPECT_TRUE(nothing.sites.empty());
    EXPECT_FALSE(is_application_address(nothing, "about:blank"));
}

}  // namespace
}  // namespace tarno_vesk
