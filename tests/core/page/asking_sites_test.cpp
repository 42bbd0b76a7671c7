#include "page/asking_sites.hpp"

#include <gtest/gtest.h>

namespace tarno_vesk {
namespace {

constexpr const char* APP = "http://127.0.0.1:8080";
constexpr const char* OTHER = "http://127.0.0.2:8081";

ApplicationSites application() {
    ApplicationSites sites;
    add_site(sites, std::string(APP) + "/app");
    return sites;
}

struct Case {
    const char* what;
    std::string page;  // the top document's address; its origin is taken from it
    std::set<std::string> frames;
    std::vector<std::string> others;  // who else may have asked
    bool page_is_application;
};

std::string origin_of(const std::string& address) {
    const auto path = address.find('/', address.find("//") + 2);
    return address.substr(0, path);
}

// Only a site other than the application's counts as another asker: a frame of the
// application's own site on another port does not, an opaque frame could be anyone.
TEST(AskingSites, OnlySitesOtherThanTheApplicationsMayHaveAsked) {
    const Case cases[] = {
        {"the application's page alone", std::string(APP) + "/app", {}, {}, true},
        {"a frame of the application's site on another port",
         std::string(APP) + "/app",
         {"http://127.0.0.1:9999"},
         {},
         true},
        {"a frame of another site", std::string(APP) + "/app", {OTHER}, {OTHER}, true},
        {"an opaque frame", std::string(APP) + "/app", {"null"}, {""}, true},
        {"a page of another site", std::string(OTHER) + "/x", {}, {OTHER}, false},
        {"a page of another site framing the application and a third site",
         std::string(OTHER) + "/x",
         {APP, "https://third.example"},
         {OTHER, "https://third.example"},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AskingSites asking = asking_sites(application(), c.page, origin_of(c.page), c.frames);
        EXPECT_EQ(asking.others, c.others);
        EXPECT_EQ(asking.page_is_application, c.page_is_application);
        EXPECT_EQ(only_application_asks(asking), c.others.empty());
    }
}

// Where only the application can have asked, the dialog keeps the program's name and the
// chooser its plain title; otherwise both say another site may ask and name it.
TEST(AskingSites, TheDialogAndTheChooserNameTheOtherSite) {
    AskingSites own = asking_sites(application(), std::string(APP) + "/app", APP, {});
    EXPECT_EQ(other_site_dialog_heading(own), "");
    EXPECT_EQ(file_chooser_title(own, false), "انتخاب پرونده");
    EXPECT_EQ(file_chooser_title(own, true), "انتخاب پرونده‌ها");

    const std::string isolated = "\u2066" + std::string(OTHER) + "\u2069";
    AskingSites framed = asking_sites(application(), std::string(APP) + "/app", APP, {OTHER});
    AskingSites page = asking_sites(application(), std::string(OTHER) + "/x", OTHER, {});
    for (const AskingSites& asking : {framed, page}) {
        SCOPED_TRACE(asking.page_is_application ? "framed" : "page");
        EXPECT_NE(other_site_dialog_heading(asking).find("سایت دیگری"), std::string::npos);
        EXPECT_EQ(other_sites_text(asking), isolated);
        for (const bool many : {false, true}) {
            const std::string title = file_chooser_title(asking, many);
            EXPECT_TRUE(
                title.starts_with(many ? "انتخاب پرونده‌ها" : "انتخاب پرونده"))
                << title;
            EXPECT_TRUE(title.ends_with(isolated)) << title;
            EXPECT_NE(title.find("سایت دیگری"), std::string::npos) << title;
        }
    }
    // A frame may be the one that asked; a page of another site did.
    EXPECT_NE(other_site_dialog_heading(framed), other_site_dialog_heading(page));
    EXPECT_NE(other_site_dialog_heading(framed).find("درون این صفحه"), std::string::npos);
    EXPECT_NE(file_chooser_title(framed, false).find("درون این صفحه"), std::string::npos);
}

// A page full of frames names the first few and counts the rest; one without an origin is
// named as such, and nothing in an origin turns the sentence around.
TEST(AskingSites, ManyOtherSitesAreCounted) {
    AskingSites asking = asking_sites(application(), std::string(APP) + "/app", APP,
                                      {"null", "https://a.example", "https://b.example",
                                       "https://c.example", "https://d.example\u202E"});
    EXPECT_EQ(other_sites_text(asking),
              "\u2066https://a.example\u2069، \u2066https://b.example"
              "\u2069، \u2066https://c.example\u2069 و ۲ سایت دیگر");
    asking.others = {"", "https://x.example\u2069\u202E"};
    EXPECT_EQ(other_sites_text(asking), "بی‌نشانی، \u2066https://x.example\u2069");
}

}  // namespace
}  // namespace tarno_vesk
