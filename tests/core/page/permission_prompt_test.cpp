#include "page/permission_prompt.hpp"

#include <gtest/gtest.h>

#include <set>

namespace tarno_vesk {
namespace {

const PermissionKind ALL_KINDS[] = {
    PermissionKind::notifications,   PermissionKind::geolocation,
    PermissionKind::camera,          PermissionKind::microphone,
    PermissionKind::display_capture, PermissionKind::clipboard_read,
    PermissionKind::device_info,     PermissionKind::media_key_system,
    PermissionKind::pointer_lock,    PermissionKind::website_data_access,
    PermissionKind::unknown,
};

size_t count(const std::string& text, std::string_view part) {
    size_t found = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++found;
    return found;
}

// The site is named in the sentence, read left to right, and nothing in its name can end that
// or turn the Persian sentence around.
TEST(PermissionPrompt, TheSiteReadsLeftToRightInsideTheSentence) {
    std::string question =
        permission_question("http://127.0.0.1:8080", {{PermissionKind::notifications, {}}});
    EXPECT_NE(question.find("\u2066http://127.0.0.1:8080\u2069"), std::string::npos);
    EXPECT_TRUE(question.starts_with("سایت ")) << question;

    const std::string tricky = "https://a.example\u2069\u202E\u200F\u061Cmoc.evil\u2067";
    question = permission_question(
        tricky, {{PermissionKind::website_data_access, "\u2069ads.example\u202B"}});
    EXPECT_NE(question.find("\u2066https://a.examplemoc.evil\u2069"), std::string::npos);
    EXPECT_NE(question.find("\u2066ads.example\u2069"), std::string::npos);
    EXPECT_EQ(count(question, "\u2066"), 2u);
    EXPECT_EQ(count(question, "\u2069"), 2u);
    for (const char* control : {"\u202E", "\u202B", "\u200F", "\u061C", "\u2067"})
        EXPECT_EQ(count(question, control), 0u) << control;
}

// Every kind asks for something of its own, and is kept under a name of its own.
TEST(PermissionPrompt, EachKindHasItsOwnQuestionAndName) {
    std::set<std::string> questions;
    std::set<std::string> names;
    for (PermissionKind kind : ALL_KINDS) {
        questions.insert(permission_question("https://a.example", {{kind, "x"}}));
        names.insert(permission_store_kind({kind, "x"}));
    }
    EXPECT_EQ(questions.size(), std::size(ALL_KINDS));
    EXPECT_EQ(names.size(), std::size(ALL_KINDS));

    // The site whose data is asked for, and the engine's name of a request it does not know,
    // are part of the answer.
    EXPECT_NE(permission_store_kind({PermissionKind::website_data_access, "ads.example"}),
              permission_store_kind({PermissionKind::website_data_access, "cdn.example"}));
    EXPECT_NE(permission_store_kind({PermissionKind::unknown, "WebKitARequest"}),
              permission_store_kind({PermissionKind::unknown, "WebKitBRequest"}));
    EXPECT_EQ(permission_store_kind({PermissionKind::camera, "ignored"}),
              permission_store_kind({PermissionKind::camera, {}}));
}

// Each kept answer is listed under a Persian name of its own; a name kept by a later version,
// or a site inside one, reads left to right and cannot turn the list around.
TEST(PermissionPrompt, EachKeptKindHasAPersianTitle) {
    std::set<std::string> titles;
    for (PermissionKind kind : ALL_KINDS) {
        std::string title = permission_kind_title(permission_store_kind({kind, "x"}));
        EXPECT_NE(title.find("\xD8"), std::string::npos) << title;  // an Arabic-script letter
        titles.insert(title);
    }
    EXPECT_EQ(titles.size(), std::size(ALL_KINDS));
    EXPECT_EQ(permission_kind_title("website-data-access:ads.example"),
              "کوکی‌های \u2066ads.example\u2069");
    EXPECT_EQ(permission_kind_title("a-later-kind\u202E"),
              "درخواست دیگر: \u2066a-later-kind\u2069");
    EXPECT_EQ(permission_kind_title(""), "درخواست دیگر: \u2066\u2069");
}

TEST(PermissionPrompt, CameraAndMicrophoneTogetherAreOneWish) {
    EXPECT_EQ(permission_question("https://a.example",
                                  {{PermissionKind::camera, {}}, {PermissionKind::microphone, {}}}),
              "سایت \u2066https://a.example\u2069 "
              "می‌خواهد از دوربین و میکروفون استفاده کند.");
    EXPECT_EQ(permission_question("https://a.example", {{PermissionKind::microphone, {}}}),
              "سایت \u2066https://a.example\u2069 "
              "می‌خواهد از میکروفون استفاده کند.");
}

// Where the engine cannot tell which frame asked, no site is named rather than the wrong one.
TEST(PermissionPrompt, AnUnknownAskerIsNotNamed) {
    EXPECT_EQ(permission_question("", {{PermissionKind::geolocation, {}}}),
              "این صفحه "
              "می‌خواهد موقعیت مکانی شما را بداند.");
}

// A page's query reads the answer its request left: both name the same stored kind.
TEST(PermissionPrompt, QueriesReadTheAnswersRequestsLeft) {
    struct Case {
        const char* query;
        PermissionKind request;
    } cases[] = {
        {"notifications", PermissionKind::notifications},
        {"push", PermissionKind::notifications},
        {"geolocation", PermissionKind::geolocation},
        {"camera", PermissionKind::camera},
        {"microphone", PermissionKind::microphone},
        {"clipboard-read", PermissionKind::clipboard_read},
    };
    for (const auto& c : cases) {
        auto kind = permission_kind_of_query(c.query);
        ASSERT_TRUE(kind) << c.query;
        EXPECT_EQ(permission_store_kind({*kind, {}}), permission_store_kind({c.request, {}}))
            << c.query;
    }
    for (const char* other : {"midi", "screen-wake-lock", "persistent-storage", "unknown",
                              "website-data-access", "device-info", "", "Notifications"}) {
        EXPECT_EQ(permission_kind_of_query(other), std::nullopt) << other;
    }
}

}  // namespace
}  // namespace tarno_vesk
