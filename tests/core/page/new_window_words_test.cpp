#include "page/new_window_words.hpp"

#include <gtest/gtest.h>

#include "page/shown_address.hpp"

namespace tarno_vesk {
namespace {

// A user name and password never show, whatever else the address holds; the rest of it is kept
// exactly as the engine wrote it.
TEST(NewWindowWords, CredentialsAreTakenOutAndTheRestKept) {
    struct Case {
        std::string address, expected;
    };
    const Case cases[] = {
        {"http://user:pass@127.0.0.2:8080/p?q=1#f", "http://127.0.0.2:8080/p?q=1#f"},
        {"https://admin@bank.example/", "https://bank.example/"},
        // The host a link names after a fake one is the one that is shown.
        {"https://bank.example:x@evil.example/login", "https://evil.example/login"},
        {"http://%75ser:p%40ss@[::1]:81/", "http://[::1]:81/"},
        {"https://shop.example/a%20b?x=%D9%81&y=[1]", "https://shop.example/a%20b?x=%D9%81&y=[1]"},
        {"https://shop.example/@user", "https://shop.example/@user"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(address_without_credentials(c.address), c.expected);
        auto words = new_window_words("http://127.0.0.2:8080", c.address);
        ASSERT_TRUE(words);
        EXPECT_EQ(words->browser_address, c.expected);
        EXPECT_EQ(words->text.find("pass"), std::string::npos);
        EXPECT_EQ(words->text.find("admin"), std::string::npos);
    }
}

// The site that asked is named, or the page's sites as a whole when it cannot be told which.
TEST(NewWindowWords, TheTitleNamesTheSiteThatAsked) {
    auto named = new_window_words("http://127.0.0.2:8080", "https://help.example/");
    ASSERT_TRUE(named);
    EXPECT_NE(named->title.find("\u2066http://127.0.0.2:8080\u2069"), std::string::npos);
    auto unknown = new_window_words("", "https://help.example/");
    ASSERT_TRUE(unknown);
    EXPECT_NE(unknown->title.find("یکی از سایت‌های این صفحه"),
              std::string::npos);
}

// Only web addresses the browser can take are offered to it; a longer one is said to be too
// long and is shown cut; one that is no web address gets no notice.
TEST(NewWindowWords, WhatTheBrowserCannotTakeIsSaid) {
    const std::string base = "https://shop.example/?q=";
    const std::string longest = base + std::string(MAX_BROWSER_ADDRESS_BYTES - base.size(), 'x');
    auto fits = new_window_words("", longest);
    ASSERT_TRUE(fits);
    EXPECT_EQ(fits->browser_address, longest);

    // Long only with its password, which is not handed on: it fits.
    auto with_password =
        new_window_words("", "https://u:" + std::string(5000, 'p') + "@h.example/");
    ASSERT_TRUE(with_password);
    EXPECT_EQ(with_password->browser_address, "https://h.example/");

    auto too_long = new_window_words("", longest + "x");
    ASSERT_TRUE(too_long);
    EXPECT_EQ(too_long->browser_address, "");
    EXPECT_NE(too_long->text.find("بیش از اندازه بلند"), std::string::npos);
    EXPECT_LT(too_long->text.size(), 2 * MAX_SHOWN_ADDRESS_CHARACTERS + 200);

    for (const char* address : {"file:///etc/passwd", "javascript:alert(1)", "data:text/html,x",
                                "mailto:a@b.example", "not an address"}) {
        EXPECT_FALSE(new_window_words("http://a.example", address)) << address;
    }
}

}  // namespace
}  // namespace tarno_vesk
