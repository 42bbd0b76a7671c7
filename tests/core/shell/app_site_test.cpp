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

// Addresses as pages really have them, taken the way the engine itself reads them: what it
// leaves unescaped in paths, queries and fragments never costs the site, and its host is the
// host the engine connects to.
TEST(SiteOf, AsTheEngineReadsTheAddress) {
    const Site local{"http", "127.0.0.1"};
    const Site shop{"https", "shop.example"};
    const Site iranian{"https", "xn--mgbtj4c7ad63e.xn--mgba3a4f16a"};  // فروشگاه.ایران
    struct Case {
        std::string address;
        std::optional<Site> site;
    } cases[] = {
        // What PHP-style queries and hash routers leave as it is.
        {"http://127.0.0.1:8000/app.html?filter[status]=paid", local},
        {"http://127.0.0.1:8000/app.html?q=a|b&c[]=1", local},
        {"https://shop.example/app?sort={name}#/r/{id}", shop},
        {"https://shop.example/a^b`c?x=^`#^`", shop},
        {"https://shop.example/a\\b?c=d\\e#f\\g", shop},
        {"https://shop.example/report?discount=50%", shop},
        {"https://shop.example/%zz/%4", shop},
        {"https://shop.example/#/orders#latest", shop},
        {"https://shop.example/app?filter[status]=paid|due&q={x}^`\\%#/r/{id}#2", shop},
        // Persian text in the path, the query and the fragment.
        {"https://shop.example/\u0641\u0631\u0648\u0634?\u0646\u0627\u0645=\u06AF\u0644"
         "#\u0628\u062E\u0634",
         shop},
        {"https://shop.example/%D9%81%D8%B1%D9%88%D8%B4", shop},
        // International names, in Unicode or punycode, are one site.
        {"https://www.\u0641\u0631\u0648\u0634\u06AF\u0627\u0647.\u0627\u06CC\u0631\u0627\u0646/",
         iranian},
        {"https://\u0641\u0631\u0648\u0634\u06AF\u0627\u0647.\u0627\u06CC\u0631\u0627\u0646/",
         iranian},
        {"https://www.xn--mgbtj4c7ad63e.xn--mgba3a4f16a/", iranian},
        {"https://WWW.XN--MGBTJ4C7AD63E.xn--mgba3a4f16a/", iranian},
        // The zero-width non-joiner is part of a Persian name.
        {"https://\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645.example/",
         Site{"https", "xn--mgbn2ecje63gr19l.example"}},
        {"https://\u0645\u06CC\u062E\u0648\u0627\u0647\u0645.example/",
         Site{"https", "xn--mgbn2ecje63g.example"}},
        {"https://a\u200Cb.example/", std::nullopt},  // a joiner no name may hold there
        // Ports never count; one that is no number makes no address.
        {"https://shop.example:8443/", shop},
        {"https://shop.example:/", shop},
        {"https://shop.example:84a3/", std::nullopt},
        // A user name and password never count; the host follows the last '@', and a
        // backslash ends the host as a slash does.
        {"https://user:p@ss@www.shop.example/", shop},
        {"https://shop.example@attacker.example/", Site{"https", "attacker.example"}},
        {"https://attacker.example\\@shop.example/", Site{"https", "attacker.example"}},
        {"https://attacker.example\\.shop.example/", Site{"https", "attacker.example"}},
        // IPv4 in every form the engine reads, and IPv6.
        {"http://127.1:8000/", local},
        {"http://0x7f.0.0.1/", local},
        {"http://2130706433/", local},
        {"http://127.0.0.1./", local},
        {"http://%31%32%37.0.0.1/", local},
        {"http://1.2.3.4.5/", std::nullopt},
        {"http://256.1.1.1/", std::nullopt},
        {"http://[::ffff:127.0.0.1]:8000/", Site{"http", "[::ffff:127.0.0.1]"}},
        {"http://[0:0:0:0:0:0:0:1]:8000/#[x]", Site{"http", "[::1]"}},
        {"http://[::1]x/", std::nullopt},
        {"http://[::1/", std::nullopt},
        // Slashes and blanks the engine passes over.
        {"https:shop.example/app", shop},
        {"https:\\\\shop.example\\app", shop},
        {"https:///shop.example/", shop},
        {" \t https://sh\top.example/ap\np \n", shop},
        {"https://shop%2Eexample/", shop},
        // Hosts the engine refuses.
        {"https://sh%op.example/", std::nullopt},
        {"https://sh op.example/", std::nullopt},
        {"https://shop|example/", std::nullopt},
        {"https:///", std::nullopt},
        // Other schemes have a host only after "//".
        {"ws://shop.example/socket", Site{"ws", "shop.example"}},
        {"foo://Host.Example/x", Site{"foo", "host.example"}},
        {"foo:host.example", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto site = site_of(c.address);
        EXPECT_TRUE(site == c.site)
            << c.address << " is of " << (site ? site->scheme + " " + site->host : "no site");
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
