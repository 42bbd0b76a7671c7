#include "settings/config.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "support/faults.hpp"
#include "support/temp_dir.hpp"

namespace tarno_vesk {
namespace {

using test::exists;
using test::read_file;
using test::TempDir;
using test::write_file;

const DesktopConfig DEFAULTS{};

TEST(ParseConfig, AcceptedFiles) {
    struct Case {
        std::string text;
        DesktopConfig expected;
    } cases[] = {
        {R"({"app_url":"https://a.example","backups":["/d/backups/b1.json","/d/b2"]})",
         {"https://a.example", {"/d/backups/b1.json", "/d/b2"}}},
        {R"({"backups":[]})", DEFAULTS},
        {R"({"app_url":null,"backups":[]})", DEFAULTS},
        {R"({"app_url":"","backups":[]})", {"", {}}},
        {R"({"backups":[],"app_url":"x"})", {"x", {}}},
        {"{\"app_url\": \"x\", \"backups\": []}\n  \r\n\t", {"x", {}}},
        {R"({"b\u0061ckups":[],"app_\u0075rl":"\u0641"})", {"\u0641", {}}},
        {R"({"extra":{"deep":[1,2,{"backups":5}]},"backups":[],"extra":true})", DEFAULTS},
        {R"({"Backups":5,"APP_URL":7,"backups":[]})", DEFAULTS},  // other case: other keys
        {R"(["x",[]])", {"x", {}}},
        {R"([null,["a","b"]])", {std::nullopt, {"a", "b"}}},
        {R"({"app_url":"a\"b\\c\n","backups":["C:\\Users\\u"]})", {"a\"b\\c\n", {"C:\\Users\\u"}}},
    };
    for (const auto& c : cases) {
        auto parsed = parse_config(c.text);
        ASSERT_TRUE(parsed) << c.text;
        EXPECT_EQ(*parsed, c.expected) << c.text;
    }
}

// What another tool or a person adds beside the two known members is standard JSON that the
// strict rules for the known members would refuse; it never costs the address and the list.
TEST(ParseConfig, OtherMembersAreParsedLenientlyAndDropped) {
    const DesktopConfig kept{"https://shop.example", {"/d/backups/b1.json"}};
    const std::string deep = std::string(5000, '[') + "1" + std::string(5000, ']');
    const std::string deep_objects = [] {
        std::string t;
        for (int i = 0; i < 3000; ++i)
            t += "{\"a\":";
        return t + "null" + std::string(3000, '}');
    }();
    const std::string extras[] = {
        deep,
        deep_objects,
        "1e400",
        "-123456789012345678901234567890e999999999999",
        "\"\\ud800 lone high\"",
        "\"\\udc00\\ud800 reversed pair\"",
        "{\"\\ud800\":[\"\\udfff\",1e-999,{\"x\":[]}]}",
        "[1e400,\"\\ud83d\",{\"deep\":" + deep + "}]",
    };
    for (const auto& extra : extras) {
        for (const auto& text :
             {R"({"tool":)" + extra +
                  R"(,"app_url":"https://shop.example","backups":["/d/backups/b1.json"]})",
              R"({"app_url":"https://shop.example","backups":["/d/backups/b1.json"],"tool":)" +
                  extra + "}"}) {
            auto parsed = parse_config(text);
            ASSERT_TRUE(parsed) << text.substr(0, 120);
            EXPECT_EQ(*parsed, kept) << text.substr(0, 120);
        }
    }
}

TEST(ParseConfig, RejectedFiles) {
    const char* cases[] = {
        "",
        "   \n",
        "\xEF\xBB\xBF{\"backups\":[]}",           // byte-order mark
        "{\"app_url\":\"\xC3\",\"backups\":[]}",  // invalid UTF-8
        R"({"app_url":"x"})",                     // backups missing
        R"({})",
        R"({"backups":[],"backups":[]})",
        R"({"app_url":null,"app_url":"x","backups":[]})",
        R"({"app_url":"x","backups":[],"app_url":"x"})",
        R"({"app_url":5,"backups":[]})",
        R"({"app_url":["x"],"backups":[]})",
        R"({"app_url":{},"backups":[]})",
        R"({"app_url":true,"backups":[]})",
        R"({"backups":null})",
        R"({"backups":"a"})",
        R"({"backups":{}})",
        R"({"backups":[null]})",
        R"({"backups":["a",1]})",
        R"({"backups":[["a"]]})",
        R"({"backups":[{}]})",
        R"({"backups":[]}x)",
        R"({"backups":[]}{})",
        R"({"backups":[],})",
        "{\"backups\":[]}\f",
        R"([])",
        R"(["x"])",
        R"(["x",[],[]])",
        R"([5,[]])",
        R"(["x",null])",
        R"(["x",[1]])",
        R"("x")",
        R"(null)",
        (R"({"backups":[]})"
         "\xC2\xA0"),  // one text: a settings file, then a no-break space
        // The rules for the known members, keys and the whole text still hold.
        R"({"app_url":"\ud800","backups":[]})",
        R"({"backups":["\udc00"]})",
        R"({"\ud800":1,"backups":[]})",
        "{\"tool\":\"\xC3\",\"backups\":[]}",   // invalid UTF-8 in another member
        "{\"tool\":\"a\x01\",\"backups\":[]}",  // raw control character there
        R"({"tool":[1,],"backups":[]})",
        R"({"tool":01,"backups":[]})",
        R"({"tool":"\x","backups":[]})",
        R"({"tool":"\u12","backups":[]})",
        R"({"tool":[1}],"backups":[]})",
        R"({"tool":{"a"},"backups":[]})",
        R"({"tool":[[[)",
        R"({"tool":tru,"backups":[]})",
    };
    for (const char* text : cases)
        EXPECT_FALSE(parse_config(text)) << text;
}

TEST(FormatConfig, ByteExactLayout) {
    EXPECT_EQ(format_config(DEFAULTS), "{\n  \"app_url\": null,\n  \"backups\": []\n}");
    EXPECT_EQ(format_config({std::nullopt,
                             {"C:\\Users\\u\\AppData\\Local\\quillmere\\TarnoVesk\\data\\backups\\"
                              "tarno-vesk-backup-20250101-093000.json"}}),
              "{\n"
              "  \"app_url\": null,\n"
              "  \"backups\": [\n"
              "    \"C:\\\\Users\\\\u\\\\AppData\\\\Local\\\\quillmere\\\\TarnoVesk\\\\data\\\\"
              "backups\\\\tarno-vesk-backup-20250101-093000.json\"\n"
              "  ]\n"
              "}");
    EXPECT_EQ(format_config({"https://\u0641.example/\x01\x1f\t\"/", {"a", "b"}}),
              "{\n"
              "  \"app_url\": \"https://\u0641.example/\\u0001\\u001f\\t\\\"/\",\n"
              "  \"backups\": [\n"
              "    \"a\",\n"
              "    \"b\"\n"
              "  ]\n"
              "}");
}

TEST(FormatConfig, WhatIsWrittenLoadsBackUnchanged) {
    DesktopConfig config{"h\u00e9\b\f\r\x7f", {"", "/d/\u06F1.json", std::string("n\0l", 3)}};
    EXPECT_EQ(parse_config(format_config(config)), config);
}

TEST(LoadConfig, ProblemsGiveTheDefaultsAndTouchNothing) {
    TempDir dir;
    const std::string file = dir.join("config.json");
    EXPECT_EQ(load_config(dir.path()), DEFAULTS);
    EXPECT_FALSE(exists(file));  // loading never creates the file

    write_file(file, "{\"app_url\":\"x\",\"backups\":[1]}");
    EXPECT_EQ(load_config(dir.path()), DEFAULTS);
    EXPECT_EQ(read_file(file), "{\"app_url\":\"x\",\"backups\":[1]}");

    write_file(file, "{\"app_url\":\"x\",\"backups\":[\"b\"]}");
    EXPECT_EQ(load_config(dir.path()), (DesktopConfig{"x", {"b"}}));
    EXPECT_EQ(load_config(dir.join("missing")), DEFAULTS);
}

TEST(SaveConfig, ReplacesTheFileWhole) {
    TempDir dir;
    write_file(dir.join("config.json"), "{corrupt");
    DesktopConfig config = load_config(dir.path());
    config.app_url = "https://shop.example";
    save_config(dir.path(), config);
    EXPECT_EQ(read_file(dir.join("config.json")),
              "{\n  \"app_url\": \"https://shop.example\",\n  \"backups\": []\n}");
    EXPECT_EQ(test::list_dir(dir.path()), std::vector<std::string>{"config.json"});
}

TEST(SaveConfig, FailuresLeaveTheOldFile) {
    TempDir dir;
    EXPECT_FALSE(save_config(dir.join("missing"), DEFAULTS));  // the folder is never made here
    EXPECT_FALSE(exists(dir.join("missing")));

    const std::string good = "{\n  \"app_url\": \"http://old\",\n  \"backups\": []\n}";
    write_file(dir.join("config.json"), good);
    int error = 0;
    {
        test::FileSizeLimit full(8);  // the new file cannot be written whole
        EXPECT_FALSE(save_config(dir.path(), {"http://new", {}}, &error));
    }
    EXPECT_EQ(error, EFBIG);
    EXPECT_EQ(read_file(dir.join("config.json")), good);
    EXPECT_EQ(test::list_dir(dir.path()), std::vector<std::string>{"config.json"});
}

TEST(ReadConfig, TellsAFileThatCouldNotBeLoadedFromNoFile) {
    TempDir dir;
    EXPECT_FALSE(read_config(dir.path()).unreadable);
    EXPECT_FALSE(read_config(dir.join("missing")).unreadable);
    write_file(dir.join("file"), "");
    EXPECT_FALSE(read_config(dir.join("file")).unreadable);  // no data directory: no settings
    write_file(dir.join("config.json"), "{\"backups\":[]}");
    EXPECT_FALSE(read_config(dir.path()).unreadable);
    write_file(dir.join("config.json"), "{\"backups\":[],}");
    EXPECT_TRUE(read_config(dir.path()).unreadable);
    // A FIFO is never waited on: it is not a settings file.
    ::unlink(dir.join("config.json").c_str());
    ASSERT_EQ(::mkfifo(dir.join("config.json").c_str(), 0600), 0);
    LoadedConfig fifo = read_config(dir.path());
    EXPECT_TRUE(fifo.unreadable);
    EXPECT_EQ(fifo.config, DEFAULTS);
}

TEST(UnreadableConfigName, StampAndCounter) {
    EXPECT_EQ(unreadable_config_name("20250101-093000", 0),
              "config.json.unreadable-20250101-093000");
    EXPECT_EQ(unreadable_config_name("20250101-093000", 2),
              "config.json.unreadable-20250101-093000-2");
}

bool is_unreadable_name(const std::string& name) {
    return test::has_shape(name, "config.json.unreadable-99999999-999999") ||
           test::has_shape(name, "config.json.unreadable-99999999-999999-9");
}

// Every way a config.json may fail to load, whether a person, another tool or the disk made
// it so: the next save keeps it beside the new file, under a name of its own, whole.
TEST(UpdateConfig, AFileThatCouldNotBeLoadedIsKeptAsideNotLost) {
    const std::string stored = R"({"app_url":"https://shop.example","backups":["/d/b1.json"]})";
    const std::string unloadable[] = {
        "\xEF\xBB\xBF" + stored,              // byte-order mark
        "// the shop's settings\n" + stored,  // a comment
        R"({"tool":")"
        "\xC3"
        R"(","app_url":"https://shop.example","backups":[]})",  // bad UTF-8
        R"({"app_url":"https://shop.example"})",                // backups missing
        R"({"app_url":"https://shop.example","backups":null})",
        R"({"app_url":"https://shop.example","backups":["/d/b1.json",2]})",
        R"({"app_url":"https://shop.example","backups":["/d/b1.json"],})",  // trailing comma
    };
    for (const std::string& text : unloadable) {
        SCOPED_TRACE(testing::PrintToString(text));
        TempDir dir;
        write_file(dir.join("config.json"), text);
        ConfigUpdate update = update_config(dir.path(), [](DesktopConfig& config) {
            config.app_url = "https://new.example";
            return true;
        });
        EXPECT_FALSE(update.failed);
        ASSERT_TRUE(update.worth_telling());
        const std::string name = update.unreadable_kept_as.substr(dir.path().size() + 1);
        EXPECT_EQ(update.unreadable_kept_as, dir.join(name));
        EXPECT_TRUE(is_unreadable_name(name)) << name;
        EXPECT_EQ(read_file(update.unreadable_kept_as), text);
        EXPECT_EQ(load_config(dir.path()), (DesktopConfig{"https://new.example", {}}));
    }

    // What is not a file there is kept aside all the same, and never waited on.
    for (const char* kind : {"folder", "fifo"}) {
        SCOPED_TRACE(kind);
        TempDir dir;
        if (kind == std::string("folder")) {
            ASSERT_EQ(::mkdir(dir.join("config.json").c_str(), 0700), 0);
            write_file(dir.join("config.json/inside"), "kept");
        } else {
            ASSERT_EQ(::mkfifo(dir.join("config.json").c_str(), 0600), 0);
        }
        ConfigUpdate update = update_config(dir.path(), [](DesktopConfig& config) {
            config.app_url = "https://new.example";
            return true;
        });
        EXPECT_FALSE(update.failed);
        EXPECT_FALSE(update.unreadable_kept_as.empty());
        EXPECT_EQ(load_config(dir.path()).app_url, "https://new.example");
        EXPECT_EQ(test::list_dir(dir.path()).size(), 2u);
    }
}

TEST(UpdateConfig, KeptFilesNeverReplaceOneAnother) {
    TempDir dir;
    std::vector<std::string> kept;
    for (const char* text : {"{first", "{second", "{third"}) {
        write_file(dir.join("config.json"), text);
        kept.push_back(
            update_config(dir.path(), [](DesktopConfig&) { return true; }).unreadable_kept_as);
    }
    EXPECT_EQ(read_file(kept[0]), "{first");
    EXPECT_EQ(read_file(kept[1]), "{second");
    EXPECT_EQ(read_file(kept[2]), "{third");
    EXPECT_EQ(test::list_dir(dir.path()).size(), 4u);
}

TEST(UpdateConfig, GoodOrMissingSettingsAreChangedInPlaceAndNothingToldOfThem) {
    TempDir dir;
    auto add_backup = [](DesktopConfig& config) {
        config.backups.push_back("/d/b.json");
        return true;
    };
    EXPECT_FALSE(update_config(dir.path(), add_backup).worth_telling());
    save_config(dir.path(), {"https://shop.example", {"/d/a.json"}});
    EXPECT_FALSE(update_config(dir.path(), add_backup).worth_telling());
    EXPECT_EQ(load_config(dir.path()),
              (DesktopConfig{"https://shop.example", {"/d/a.json", "/d/b.json"}}));
    EXPECT_EQ(test::list_dir(dir.path()), std::vector<std::string>{"config.json"});

    // Nothing to change: nothing saved, not even over an unreadable file.
    write_file(dir.join("config.json"), "{broken");
    EXPECT_FALSE(update_config(dir.path(), [](DesktopConfig&) { return false; }).worth_telling());
    EXPECT_EQ(test::list_dir(dir.path()), std::vector<std::string>{"config.json"});

    // A save that fails is said, and the unreadable file is then still there to be read.
    ConfigUpdate failed;
    {
        test::FileSizeLimit full(4);
        failed = update_config(dir.path(), add_backup);
    }
    EXPECT_TRUE(failed.failed);
    EXPECT_TRUE(failed.worth_telling());
    EXPECT_EQ(read_file(failed.unreadable_kept_as), "{broken");
}

}  // namespace
}  // namespace tarno_vesk
