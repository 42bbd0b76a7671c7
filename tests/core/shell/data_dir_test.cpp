/*
 * Tests where the program keeps its data and how that folder is prepared. The resolving rule is
 * checked as a pure function of the variable and the two per-user lookups, then through the real
 * Linux environment under a fixture that clears and restores it. prepare_data_dir is checked to
 * refuse unusable folders with a message and to leave usable ones private.
 */
#include "shell/data_dir.hpp"
#include "platform/files.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "support/env_value.hpp"
#include "support/temp_dir.hpp"

namespace tarno_vesk {
namespace {

using platform::EnvValue;
using test::NOT_UNICODE;
using test::set_to;
using test::UNSET;

// A separator is added only when the first part does not already end in one, and blanks are kept
// as given, so " d " joined with "x" gives " d /x".
TEST(PathJoin, AddsOneSeparatorOnlyWhenNeeded) {
    EXPECT_EQ(platform::path_join("/data", "backups"), "/data/backups");
    EXPECT_EQ(platform::path_join("/data/", "backups"), "/data/backups");
    EXPECT_EQ(platform::path_join("./tarno-vesk-data", "config.json"),
              "./tarno-vesk-data/config.json");
    EXPECT_EQ(platform::path_join(" d ", "x"), " d /x");
}

// A non-blank variable wins untrimmed, even when relative; empty, all-blank (tab, ideographic or
// no-break space) and non-Unicode values count as unset. The per-user path is built from the local
// folder only when the roaming lookup also succeeded, else the result is ./tarno-vesk-data, and a
// local "/x/" gets no doubled slash.
TEST(ResolveDataDir, FirstMatchingRuleWins) {
    const std::optional<std::string> local = "/home/u/.local/share";
    const std::optional<std::string> roaming = "/home/u/.config";
    const std::optional<std::string> none;
    const std::string per_user = "/home/u/.local/share/quillmere/TarnoVesk/data";
    struct Case {
        EnvValue variable;
        std::optional<std::string> local, roaming;
        std::string expected;
    } cases[] = {
        {set_to("/srv/shop"), local, roaming, "/srv/shop"},
        {set_to("/srv/shop"), none, none, "/srv/shop"},
        {set_to("  /srv/shop\t"), local, roaming, "  /srv/shop\t"},  // untrimmed
        {set_to("rel/dir"), local, roaming, "rel/dir"},
        {set_to(""), local, roaming, per_user},
        {set_to(" \t\u3000"), local, roaming, per_user},
        {NOT_UNICODE, local, roaming, per_user},
        {UNSET, local, roaming, per_user},
        {UNSET, "/x/", roaming, "/x/quillmere/TarnoVesk/data"},
        {UNSET, local, none, "./tarno-vesk-data"},  // roaming lookup failed
        {UNSET, none, roaming, "./tarno-vesk-data"},
        {set_to("\u00A0"), none, none, "./tarno-vesk-data"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(resolve_data_dir_from(c.variable, c.local, c.roaming), c.expected)
            << c.variable.text;
    }
}

// The Linux lookups behind the rule, over a controlled environment.
class PerUserFolders : public ::testing::Test {
  protected:
    // Each variable's earlier value, or its absence, is saved before it is unset, so every test in
    // the fixture starts with none of the four set.
    void SetUp() override {
        for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", DATA_DIR_VARIABLE}) {
            const char* value = std::getenv(name);
            saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
            ::unsetenv(name);
        }
    }
    // Variables that were absent before are unset again rather than left holding a test's value.
    void TearDown() override {
        for (const auto& [name, value] : saved_) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// With HOME alone the data lands under HOME's .local/share. An absolute XDG_DATA_HOME replaces
// that, a relative one is ignored, and a data-directory variable that is not UTF-8 falls back as
// if unset.
TEST_F(PerUserFolders, XdgVariablesWinWhenAbsoluteElseHome) {
    ::setenv("HOME", "/home/u", 1);
    EXPECT_EQ(resolve_data_dir(), "/home/u/.local/share/quillmere/TarnoVesk/data");
    ::setenv("XDG_DATA_HOME", "/xdg/data", 1);
    EXPECT_EQ(resolve_data_dir(), "/xdg/data/quillmere/TarnoVesk/data");
    ::setenv("XDG_DATA_HOME", "relative/data", 1);  // ignored, as XDG asks
    EXPECT_EQ(resolve_data_dir(), "/home/u/.local/share/quillmere/TarnoVesk/data");
    ::setenv(DATA_DIR_VARIABLE, "/override", 1);
    EXPECT_EQ(resolve_data_dir(), "/override");
    ::setenv(DATA_DIR_VARIABLE, "/bad\xff", 1);  // not UTF-8 counts as unset
    EXPECT_EQ(resolve_data_dir(), "/home/u/.local/share/quillmere/TarnoVesk/data");
}

// The per-user path needs both lookups, so XDG_DATA_HOME alone still gives the current-directory
// fallback until XDG_CONFIG_HOME is also known.
TEST_F(PerUserFolders, NoHomeAndNoXdgFallsBackToTheCurrentDirectory) {
    EXPECT_EQ(resolve_data_dir(), "./tarno-vesk-data");
    ::setenv("XDG_DATA_HOME", "/xdg/data", 1);  // the config home is still unknown
    EXPECT_EQ(resolve_data_dir(), "./tarno-vesk-data");
    ::setenv("XDG_CONFIG_HOME", "/xdg/config", 1);
    EXPECT_EQ(resolve_data_dir(), "/xdg/data/quillmere/TarnoVesk/data");
}

// Where the data cannot be kept, start-up ends with a line that names the folder and says why;
// nothing is made inside a folder that is not the user's own.
TEST(PrepareDataDir, BadPlacesForTheDataAreNamedWithTheReason) {
    test::TempDir dir;
    test::write_file(dir.join("file"), "");
    ::mkdir(dir.join("with-file").c_str(), 0700);
    test::write_file(dir.join("with-file/webview2"), "a file where the profile should be");
    ::mkdir(dir.join("shared").c_str(), 0777);
    ::chmod(dir.join("shared").c_str(), 0777);  // as a folder another user made for all
    // Each message names the folder at fault: the data directory itself, a path running through a
    // file, or the webview2 profile folder inside it. The shared folder is chmodded after mkdir
    // because the umask can clear bits that mkdir asks for.
    struct Case {
        std::string data_dir;
        std::string message;
    } cases[] = {
        {"/dev/null", "cannot use the data directory /dev/null: it is not a folder"},
        {dir.join("file/quillmere/TarnoVesk/data"),  // XDG_DATA_HOME naming a file
         "cannot use the data directory " + dir.join("file/quillmere/TarnoVesk/data") +
             ": a part of its path is not a folder"},
        {dir.join("with-file"), "cannot use the browser profile folder " +
                                    dir.join("with-file/webview2") + ": it is not a folder"},
        {dir.join("shared"),
         "cannot use the data directory " + dir.join("shared") + ": other users may write in it"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(prepare_data_dir(c.data_dir), c.message);
    }
    // Refusing the world-writable folder must not leave anything created inside it.
    EXPECT_TRUE(test::list_dir(dir.join("shared")).empty());
    // Handing a folder to another owner needs chown privilege, so the ownership check runs only as
    // root.
    if (::geteuid() == 0) {
        ::mkdir(dir.join("theirs").c_str(), 0700);
        ASSERT_EQ(::chown(dir.join("theirs").c_str(), 65534, 65534), 0);
        EXPECT_EQ(
            prepare_data_dir(dir.join("theirs")),
            "cannot use the data directory " + dir.join("theirs") + ": it belongs to another user");
        EXPECT_TRUE(test::list_dir(dir.join("theirs")).empty());
    }
}

TEST(PrepareDataDir, MakesTheFoldersPrivateAndTightensAnEarlierVersionsOnes) {
    test::TempDir dir;
    // Under umask 022 a plain mkdir would give 0755, so the 0700 checks below show that
    // prepare_data_dir sets the mode itself on every folder it creates, the profile folder
    // included.
    const mode_t saved = ::umask(022);
    const std::string fresh = dir.join("share/quillmere/TarnoVesk/data");
    EXPECT_EQ(prepare_data_dir(fresh), std::nullopt);
    for (const std::string& folder :
         {dir.join("share"), dir.join("share/quillmere"), dir.join("share/quillmere/TarnoVesk"),
          fresh, profile_folder_path(fresh)}) {
        struct stat st {};
        ASSERT_EQ(::stat(folder.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0700u) << folder;
    }

    const std::string earlier = dir.join("earlier");
    ::mkdir(earlier.c_str(), 0755);
    ::mkdir((earlier + "/webview2").c_str(), 0755);
    test::write_file(earlier + "/webview2/cookies.sqlite", "session");
    test::write_file(earlier + "/config.json", "{}");
    ::umask(saved);
    // The earlier folders and files were made readable by others. After preparing, none of the
    // four may keep group or other bits, and the cookie file's contents must survive unchanged.
    EXPECT_EQ(prepare_data_dir(earlier), std::nullopt);
    for (const std::string& path :
         {earlier, earlier + "/webview2", earlier + "/webview2/cookies.sqlite",
          earlier + "/config.json"}) {
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0077, 0u) << path;
    }
    EXPECT_EQ(test::read_file(earlier + "/webview2/cookies.sqlite"), "session");
}

}  // namespace
}  // namespace tarno_vesk
