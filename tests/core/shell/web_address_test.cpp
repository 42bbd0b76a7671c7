/*
 * Checks two tests on address text against tables of cases. is_absolute_uri takes any scheme
 * followed by a colon, so about:blank and file: addresses pass. It rejects empty text, a missing
 * or digit-led scheme, spaces, control characters, quotes, angle brackets and the bytes \x7f and
 * \xff. It tolerates what pages leave unescaped: brackets, braces, pipes, a lone or broken %
 * escape and a second #. is_web_server_address further needs a lowercase http or https scheme, a
 * non-empty host, a closed IPv6 bracket and a port that has no letters.
 */
#include "shell/web_address.hpp"

#include <gtest/gtest.h>

namespace tarno_vesk {
namespace {

TEST(WebAddress, AbsoluteUri) {
    struct Case {
        const char* text;
        bool absolute;
    } cases[] = {
        {"https://shop.example/app?desktop=windows", true},
        {"file:///usr/share/tarno-vesk/demo/index.html", true},
        {"about:blank", true},
        {"http://[::1]:8080/a%20b#top", true},
        {"https://\u0641\u0631\u0648\u0634\u06AF\u0627\u0647.example/", true},
        {"", false},
        {"shop.example/app", false},
        {"://x", false},
        {"1http://x", false},
        {"http://a b/", false},
        {"http://a/\n", false},
        {"http://a/<script>", false},
        {"http://a/\"q\"", false},
        {"http://a/\x7f", false},
        {"http://a/\xff", false},
        // What pages leave unescaped, and the engine hands out as it is.
        {"http://a/app.html?filter[status]=paid&q=a|b", true},
        {"http://a/app.html?q={a}#/r/{id}", true},
        {"http://a/?x=a^b`c\\d", true},
        {"http://a/report?discount=50%", true},
        {"http://a/%zz", true},
        {"http://a/%4", true},
        {"http://a/#one#two", true},
        {"http://a/\u0641\u0631\u0648\u0634?\u0642=\u06F1#\u0628\u062E\u0634", true},
    };
    // Streaming the text names the failing row, since the table has no labels.
    for (const auto& c : cases)
        EXPECT_EQ(is_absolute_uri(c.text), c.absolute) << c.text;
}

TEST(WebAddress, WebServerNeedsHttpSchemeAndHost) {
    struct Case {
        const char* text;
        bool accepted;
    } cases[] = {
        {"http://shop.example", true},
        {"https://shop.example:8443/app?x=1#y", true},
        {"http://user:pw@10.0.0.2:80/", true},
        {"http://[fe80::1]/", true},
        {"http://host:/", true},
        {"http://", false},
        {"https://", false},
        {"http:///path", false},
        {"http://:80/", false},
        {"http://user@/", false},
        {"http://host:8o/", false},
        {"http://[::1/", false},
        {"http://evil.example\\@shop.example/", true},  // the host is evil.example
        {"https://shop.example/app?filter[status]=paid#/r/{id}", true},
        {"HTTP://shop.example", false},
        {"ftp://shop.example", false},
        {"http:shop.example", false},
    };
    // Uppercase HTTP is refused while an empty port after the colon passes, so the scheme check is
    // case-sensitive and the port may be empty.
    for (const auto& c : cases)
        EXPECT_EQ(is_web_server_address(c.text), c.accepted) << c.text;
}

}  // namespace
}  // namespace tarno_vesk
