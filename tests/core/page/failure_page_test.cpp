#include "page/failure_page.hpp"

#include <gtest/gtest.h>

namespace tarno_vesk {
namespace {

TEST(FailurePage, AddressIsShownAsTextOnly) {
    const std::string address = "http://x/?a=<script>alert('1')</script>&b=\"c\"";
    std::string page = failure_page_html(address, LoadFailure::unreachable);
    EXPECT_EQ(page.find("<script>alert"), std::string::npos);
    EXPECT_NE(
        page.find(
            "http://x/?a=&lt;script&gt;alert(&#39;1&#39;)&lt;/script&gt;&amp;b=&quot;c&quot;"),
        std::string::npos);
    EXPECT_EQ(page.find("{{"), std::string::npos);  // every placeholder is filled
    EXPECT_NE(page.find("dir=\"rtl\""), std::string::npos);
}

// An address of any length is shown cut, so that laying the page out takes no time; the retry
// button still gets all of it. Nothing in it is taken for a part of the page.
TEST(FailurePage, ALongAddressIsShownCutAndRetriedWhole) {
    const std::string address = "https://shop.example/?q=" + std::string(1 << 20, 'x');
    std::string page = failure_page_html(address, LoadFailure::unreachable);
    EXPECT_NE(page.find(">https://shop.example/?q=" + std::string(200 - 24, 'x') + "\u2026<"),
              std::string::npos);
    EXPECT_NE(page.find("data-address=\"" + address + "\""), std::string::npos);
    EXPECT_LT(page.size(), address.size() + 10000);

    page = failure_page_html("https://shop.example/#/r/{{FORGET_HIDDEN}}{{ADDRESS}}",
                             LoadFailure::unreachable);
    EXPECT_NE(page.find(">https://shop.example/#/r/{{FORGET_HIDDEN}}{{ADDRESS}}<"),
              std::string::npos);
    EXPECT_NE(page.find("class=\"forget\" hidden"), std::string::npos);
}

TEST(FailurePage, ReasonFollowsTheKindOfFailure) {
    std::string unreachable = failure_page_html("http://a", LoadFailure::unreachable);
    std::string name = failure_page_html("http://a", LoadFailure::name_not_found);
    std::string secure = failure_page_html("http://a", LoadFailure::secure_connection);
    std::string file = failure_page_html("file:///a", LoadFailure::missing_file);
    std::string port = failure_page_html("http://a:9", LoadFailure::blocked_port);
    std::string show = failure_page_html("foo:a", LoadFailure::cannot_show);
    EXPECT_NE(unreachable, name);
    EXPECT_NE(name, secure);
    EXPECT_NE(secure, file);
    EXPECT_NE(file, port);
    EXPECT_NE(port, show);
    EXPECT_NE(show, unreachable);
    EXPECT_NE(name.find("نشانی سرور پیدا نشد"), std::string::npos);
}

// The advice follows where the trouble is; an address that can never work is not offered to
// be tried again, but a stored one may still be forgotten.
TEST(FailurePage, AdviceFitsAndRetryingIsOfferedOnlyWhereItCanHelp) {
    std::string local = failure_page_html("http://127.0.0.1:8080/", LoadFailure::refused);
    EXPECT_NE(local.find(failure_advice_text(FailureCase::this_computer)), std::string::npos);
    EXPECT_NE(local.find("class=\"retry\" >"), std::string::npos);
    EXPECT_NE(local.find("id=\"next-try\""), std::string::npos);

    std::string offline =
        failure_page_html("https://shop.example/", LoadFailure::name_not_found, {}, false);
    EXPECT_NE(offline.find(failure_advice_text(FailureCase::no_network)), std::string::npos);

    std::string never =
        failure_page_html("shop.local:8080", LoadFailure::cannot_show, "tarno-vesk-forget:12ab");
    EXPECT_NE(never.find(failure_advice_text(FailureCase::cannot_work)), std::string::npos);
    EXPECT_NE(never.find("class=\"retry\" hidden"), std::string::npos);
    EXPECT_EQ(never.find("class=\"forget\" hidden"), std::string::npos);
    EXPECT_EQ(never.find("{{"), std::string::npos);
}

// Forgetting the stored address is offered only where the program asks for it.
TEST(FailurePage, ForgetIsOfferedOnlyWithALink) {
    std::string plain = failure_page_html("http://a", LoadFailure::unreachable);
    EXPECT_NE(plain.find("class=\"forget\" hidden"), std::string::npos);
    std::string offered =
        failure_page_html("http://a", LoadFailure::unreachable, "tarno-vesk-forget:12ab");
    EXPECT_EQ(offered.find("class=\"forget\" hidden"), std::string::npos);
    EXPECT_NE(offered.find("href=\"tarno-vesk-forget:12ab\""), std::string::npos);
    EXPECT_EQ(offered.find("{{"), std::string::npos);
}

// A page of another site that failed gets none of the application's words: no advice about the
// shop's server, nothing to try again or forget; only what went wrong and the address.
TEST(FailurePage, AnotherSitesFailureSaysNothingOfTheShop) {
    const std::string address = "http://127.0.0.3:9999/admin/delete?all=1&<b>";
    const std::string page = other_site_failure_page_html(address, LoadFailure::refused);
    EXPECT_NE(page.find(OTHER_SITE_FAILURE_HEADING), std::string::npos);
    EXPECT_EQ(page.find(APPLICATION_FAILURE_HEADING), std::string::npos);
    EXPECT_NE(page.find(failure_reason_text(LoadFailure::refused)), std::string::npos);
    EXPECT_NE(page.find(other_site_failure_advice_text()), std::string::npos);
    for (FailureCase c :
         {FailureCase::no_network, FailureCase::this_computer, FailureCase::local_network,
          FailureCase::internet, FailureCase::secure_connection, FailureCase::missing_file,
          FailureCase::cannot_work})
        EXPECT_EQ(page.find(failure_advice_text(c)), std::string::npos);
    EXPECT_NE(page.find("class=\"retry\" hidden"), std::string::npos);
    EXPECT_NE(page.find("class=\"forget\" hidden"), std::string::npos);
    EXPECT_NE(page.find("delete?all=1&amp;&lt;b&gt;"), std::string::npos);
    EXPECT_EQ(page.find("{{"), std::string::npos);
}

}  // namespace
}  // namespace tarno_vesk
