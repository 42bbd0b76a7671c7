#include "page/settings_notice.hpp"

#include <gtest/gtest.h>

namespace tarno_vesk {
namespace {

SettingsNotice notice(SettingsChange change, bool failed, std::string kept_as) {
    return {change, ConfigUpdate{failed, failed ? 28 : 0, std::move(kept_as)},
            "/home/\u0639\u0644\u06CC/.local/share/quillmere/TarnoVesk/data"};
}

const std::string KEPT =
    "/home/\u0639\u0644\u06CC/.local/share/quillmere/TarnoVesk/data/"
    "config.json.unreadable-20250101-093000";
const std::string REASON = "\u062C\u0627\u06CC \u062E\u0627\u0644\u06CC.";

// The unreadable file is named, read left to right inside the Persian sentence, with the folder
// it is in, and the user learns that the next start may open another address.
TEST(SettingsNotice, AnUnreadableFileKeptAsideIsNamedAndTheNextStartForetold) {
    NoticeWords words =
        settings_notice_words(notice(SettingsChange::server_address, false, KEPT), REASON);
    EXPECT_EQ(words.title,
              "\u067E\u0631\u0648\u0646\u062F\u0647\u0654 "
              "\u062A\u0646\u0638\u06CC\u0645\u0627\u062A "
              "\u062E\u0648\u0627\u0646\u062F\u0647 \u0646\u0634\u062F")
        << words.title;
    EXPECT_NE(words.text.find("\u00AB\u2066config.json.unreadable-20250101-093000\u2069\u00BB"),
              std::string::npos)
        << words.text;
    EXPECT_NE(words.text.find("\u0646\u0634\u0627\u0646\u06CC \u062F\u06CC\u06AF\u0631\u06CC"),
              std::string::npos)
        << words.text;  // «نشانی دیگری»: another address
    EXPECT_TRUE(words.text.ends_with(
        "\n\u067E\u0648\u0634\u0647: \u2066/home/\u0639\u0644\u06CC/.local/share/quillmere/"
        "TarnoVesk/data\u2069"))
        << words.text;
    EXPECT_EQ(words.text.find(REASON), std::string::npos);  // nothing failed
}

// A save that failed is told apart by what it was for, with its reason; a file kept aside
// before it is named as well.
TEST(SettingsNotice, AFailedSaveSaysWhatWasLostAndWhy) {
    NoticeWords list = settings_notice_words(notice(SettingsChange::backup_list, true, ""), REASON);
    NoticeWords address =
        settings_notice_words(notice(SettingsChange::server_address, true, ""), REASON);
    NoticeWords both =
        settings_notice_words(notice(SettingsChange::backup_list, true, KEPT), REASON);
    EXPECT_NE(list.title, address.title);
    for (const NoticeWords& words : {list, address, both}) {
        EXPECT_NE(words.text.find(REASON), std::string::npos) << words.text;
        EXPECT_EQ(words.text.find("\u2066\u2066"), std::string::npos);
    }
    EXPECT_EQ(list.text.find("unreadable"), std::string::npos);
    EXPECT_EQ(both.title, list.title);
    EXPECT_NE(both.text.find("\u2066config.json.unreadable-20250101-093000\u2069"),
              std::string::npos);
}

}  // namespace
}  // namespace tarno_vesk
