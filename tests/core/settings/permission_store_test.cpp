#include "settings/permission_store.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/faults.hpp"
#include "support/temp_dir.hpp"

namespace tarno_vesk {
namespace {

using test::exists;
using test::list_dir;
using test::read_file;
using test::TempDir;
using test::write_file;

const PermissionStore SAMPLE = {{
    {"https://shop.example", "notifications", true},
    {"https://shop.example", "geolocation", false},
    {"http://127.0.0.1:8080", "notifications", false},
    {"file://", "clipboard-read", true},
    {"https://xn--mgbh0fb.example", "website-data-access:ads.example", true},
    {"https://q\"uote\\d.example", "a later kind, \u0641\n", true},
}};

TEST(PermissionStore, RoundTripsThroughTheFile) {
    auto parsed = parse_permissions(format_permissions(SAMPLE));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(*parsed, SAMPLE);

    TempDir dir;
    ASSERT_TRUE(save_permissions(dir.path(), SAMPLE));
    EXPECT_EQ(load_permissions(dir.path()), SAMPLE);
    EXPECT_EQ(load_permissions(dir.path()),
              *parse_permissions(read_file(dir.join(PERMISSIONS_FILE))));

    // Empty and one-entry stores in the exact file form.
    EXPECT_EQ(format_permissions({}), "{\n  \"permissions\": []\n}\n");
    EXPECT_EQ(format_permissions({{{"https://a.example", "camera", false}}}),
              "{\n  \"permissions\": [\n"
              "    {\"origin\": \"https://a.example\", \"kind\": \"camera\", \"decision\": "
              "\"deny\"}\n"
              "  ]\n}\n");
}

// Each answer belongs to one origin and one kind; nothing else matches it.
TEST(PermissionStore, AnswersAreKeptPerOriginAndKind) {
    PermissionStore store;
    remember_permission(store, "https://a.example", "notifications", true);
    remember_permission(store, "https://b.example", "notifications", false);
    remember_permission(store, "https://a.example", "geolocation", false);
    EXPECT_EQ(find_permission(store, "https://a.example", "notifications"), true);
    EXPECT_EQ(find_permission(store, "https://b.example", "notifications"), false);
    EXPECT_EQ(find_permission(store, "https://a.example", "geolocation"), false);
    for (const char* other : {"https://a.example/", "https://a.example:8443", "http://a.example",
                              "https://A.example", "https://c.example", ""}) {
        EXPECT_EQ(find_permission(store, other, "notifications"), std::nullopt) << other;
    }
    EXPECT_EQ(find_permission(store, "https://b.example", "geolocation"), std::nullopt);

    // A new answer replaces the old one for that origin and kind only.
    remember_permission(store, "https://a.example", "notifications", false);
    EXPECT_EQ(find_permission(store, "https://a.example", "notifications"), false);
    EXPECT_EQ(find_permission(store, "https://b.example", "notifications"), false);
    EXPECT_EQ(store.records.size(), 3u);
}

// A site's answers can be listed and reset one by one; a reset one is asked again, and the
// file no longer has it.
TEST(PermissionStore, ASitesAnswersAreListedAndReset) {
    PermissionStore store = SAMPLE;
    EXPECT_EQ(permissions_of(store, "https://shop.example"),
              (std::vector<PermissionRecord>{SAMPLE.records[0], SAMPLE.records[1]}));
    EXPECT_TRUE(permissions_of(store, "https://shop.example:443").empty());

    EXPECT_TRUE(forget_permission(store, "https://shop.example", "geolocation"));
    EXPECT_FALSE(forget_permission(store, "https://shop.example", "geolocation"));
    EXPECT_FALSE(forget_permission(store, "https://other.example", "notifications"));
    EXPECT_EQ(find_permission(store, "https://shop.example", "geolocation"), std::nullopt);
    EXPECT_EQ(find_permission(store, "https://shop.example", "notifications"), true);
    EXPECT_EQ(store.records.size(), SAMPLE.records.size() - 1);

    TempDir dir;
    ASSERT_TRUE(save_permissions(dir.path(), store));
    EXPECT_EQ(load_permissions(dir.path()), store);
    // Answered again, it comes back as a new answer.
    remember_permission(store, "https://shop.example", "geolocation", true);
    EXPECT_EQ(find_permission(store, "https://shop.example", "geolocation"), true);
}

TEST(PermissionStore, ARequestOfSeveralKindsNeedsEachAnswered) {
    PermissionStore store;
    remember_permission(store, "https://a.example", "camera", true);
    remember_permission(store, "https://a.example", "microphone", true);
    remember_permission(store, "https://a.example", "display-capture", false);
    struct Case {
        std::vector<std::string> kinds;
        std::optional<bool> expected;
    } cases[] = {
        {{"camera"}, true},
        {{"camera", "microphone"}, true},
        {{"camera", "display-capture"}, false},
        {{"camera", "notifications"}, std::nullopt},    // one never asked
        {{"notifications", "display-capture"}, false},  // a refusal decides at once
        {{}, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(find_permissions(store, "https://a.example", c.kinds), c.expected)
            << testing::PrintToString(c.kinds);
    }
}

// A file that is not a permissions file at all remembers nothing, and loading it changes
// nothing on disk.
TEST(PermissionStore, BrokenFilesRememberNothing) {
    const std::string good_entry =
        R"({"origin":"https://a.example","kind":"camera","decision":"allow"})";
    const std::string cases[] = {
        "",
        "  \n",
        "{",
        "{\"permissions\": [" + good_entry,  // cut short
        "[]",
        "null",
        "\"permissions\"",
        R"({"permissions":{}})",
        R"({"permissions":null})",
        R"({"permissions":"camera"})",
        "{\"permissions\":[" + good_entry + "]}x",
        "{\"permissions\":[" + good_entry + "],\"permissions\":[]}",
        "\xEF\xBB\xBF{\"permissions\":[" + good_entry + "]}",
        "{\"permissions\":[{\"origin\":\"https://a.example\xC3\",\"kind\":\"camera\","
        "\"decision\":\"allow\"}]}",
        "{\"permissions\":[" + good_entry + ",]}",
        std::string("{\"permissions\":[") + '\0' + "]}",
    };
    for (const auto& text : cases) {
        EXPECT_EQ(parse_permissions(text), std::nullopt) << text;
        TempDir dir;
        write_file(dir.join(PERMISSIONS_FILE), text);
        EXPECT_EQ(load_permissions(dir.path()), PermissionStore{}) << text;
        EXPECT_EQ(read_file(dir.join(PERMISSIONS_FILE)), text);
    }
}

// An entry that cannot be read as an answer costs that entry only; what another version or a
// person added around the entries costs nothing.
TEST(PermissionStore, UnreadableEntriesAreDroppedAlone) {
    const std::string good = R"({"origin":"https://a.example","kind":"camera","decision":"allow"})";
    const std::string deep = std::string(500, '[') + std::string(500, ']');
    const std::string nested = std::string(50, '[') + std::string(50, ']');
    const std::string dropped[] = {
        R"({"origin":"https://b.example","kind":"camera"})",
        R"({"kind":"camera","decision":"deny"})",
        R"({"origin":"https://b.example","decision":"deny"})",
        R"({"origin":"https://b.example","kind":"camera","decision":"ask"})",
        R"({"origin":"https://b.example","kind":"camera","decision":"Allow"})",
        R"({"origin":"https://b.example","kind":"camera","decision":true})",
        R"({"origin":5,"kind":"camera","decision":"deny"})",
        R"({"origin":null,"kind":"camera","decision":"deny"})",
        R"({"origin":["https://b.example"],"kind":"camera","decision":"deny"})",
        R"({"origin":{"host":"b"},"kind":"camera","decision":"deny"})",
        R"({"origin":"","kind":"camera","decision":"deny"})",
        R"({"origin":"https://b.example","kind":"","decision":"deny"})",
        R"({"origin":"https://b.example","origin":"https://c.example","kind":"camera","decision":"deny"})",
        R"(["https://b.example","camera","deny"])",
        R"("https://b.example camera deny")",
        "null",
        "7",
        "[" + nested + "]",
    };
    for (const auto& entry : dropped) {
        for (const auto& text : {"{\"permissions\":[" + entry + "," + good + "]}",
                                 "{\"permissions\":[" + good + "," + entry + "]}"}) {
            auto parsed = parse_permissions(text);
            ASSERT_TRUE(parsed) << text;
            EXPECT_EQ(*parsed, (PermissionStore{{{"https://a.example", "camera", true}}})) << text;
        }
    }
    // Members other than the three, in an entry or beside the list, are skipped unread.
    const std::string around =
        R"({"version":2,"tool":)" + deep +
        R"(,"permissions":[{"origin":"https://a.example","note":{"x":[1e400,"\ud800"]},)"
        R"("kind":"camera","decision":"allow","since":"2024"}],"more":{"permissions":5}})";
    auto parsed = parse_permissions(around);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(*parsed, (PermissionStore{{{"https://a.example", "camera", true}}}));
}

// Kinds are not judged: one this version does not know stays through a load and a save.
TEST(PermissionStore, UnknownKindsAreKept) {
    TempDir dir;
    write_file(dir.join(PERMISSIONS_FILE),
               R"({"permissions":[{"origin":"https://a.example","kind":"midi","decision":"deny"},)"
               R"({"origin":"https://a.example","kind":"camera","decision":"allow"}]})");
    PermissionStore store = load_permissions(dir.path());
    remember_permission(store, "https://a.example", "notifications", true);
    ASSERT_TRUE(save_permissions(dir.path(), store));
    EXPECT_EQ(load_permissions(dir.path()),
              (PermissionStore{{{"https://a.example", "midi", false},
                                {"https://a.example", "camera", true},
                                {"https://a.example", "notifications", true}}}));
}

TEST(PermissionStore, OfTwoEntriesForOneAnswerTheLaterCounts) {
    auto parsed =
        parse_permissions(R"({"permissions":[{"origin":"o","kind":"k","decision":"allow"},)"
                          R"({"origin":"p","kind":"k","decision":"allow"},)"
                          R"({"origin":"o","kind":"k","decision":"deny"}]})");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(*parsed, (PermissionStore{{{"o", "k", false}, {"p", "k", true}}}));
}

// The file is replaced whole by a rename: the folder holds the old file or the new one, never a
// half-written one, and no temporary file stays behind either way.
TEST(PermissionStore, SavingReplacesTheFileWhole) {
    TempDir dir;
    write_file(dir.join("Cookies"), "the engine's own");
    ASSERT_TRUE(save_permissions(dir.path(), SAMPLE));
    PermissionStore changed = SAMPLE;
    remember_permission(changed, "https://shop.example", "geolocation", true);
    ASSERT_TRUE(save_permissions(dir.path(), changed));
    EXPECT_EQ(load_permissions(dir.path()), changed);
    EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"Cookies", PERMISSIONS_FILE}));
    EXPECT_EQ(read_file(dir.join("Cookies")), "the engine's own");

    // Where the new file cannot be written, or cannot take the old one's place, the old one
    // stays as it was and the temporary file goes.
    {
        TempDir blocked;
        ASSERT_TRUE(save_permissions(blocked.path(), SAMPLE));
        const std::string before = read_file(blocked.join(PERMISSIONS_FILE));
        {
            test::FileSizeLimit full(16);  // the new file cannot be written whole
            EXPECT_FALSE(save_permissions(blocked.path(), changed));
        }
        EXPECT_EQ(read_file(blocked.join(PERMISSIONS_FILE)), before);
        EXPECT_EQ(list_dir(blocked.path()), (std::vector<std::string>{PERMISSIONS_FILE}));
    }
    {
        TempDir taken;
        ASSERT_EQ(::mkdir(taken.join(PERMISSIONS_FILE).c_str(), 0700), 0);
        EXPECT_FALSE(save_permissions(taken.path(), changed));
        EXPECT_EQ(list_dir(taken.path()), (std::vector<std::string>{PERMISSIONS_FILE}));
        EXPECT_EQ(load_permissions(taken.path()), PermissionStore{});
    }
}

TEST(PermissionStore, AFolderThatDoesNotExist) {
    TempDir dir;
    const std::string folder = dir.join("data/webview2");
    EXPECT_EQ(load_permissions(folder), PermissionStore{});
    EXPECT_FALSE(exists(folder));  // loading never writes
    ASSERT_TRUE(save_permissions(folder, SAMPLE));
    EXPECT_EQ(load_permissions(folder), SAMPLE);
    EXPECT_EQ(list_dir(folder), (std::vector<std::string>{PERMISSIONS_FILE}));
}

}  // namespace
}  // namespace tarno_vesk
