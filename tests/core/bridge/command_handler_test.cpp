/*
 * Feeds whole command messages to handle_command_message and checks what they leave in a data
 * directory: the settings file, the backups folder and its files. A message is either a JSON
 * object with a cmd key or an array of command name and argument. Anything malformed, duplicated
 * or unknown must change nothing on disk. The returned CommandOutcome carries settings trouble and
 * backup failures for the window.
 */
#include "bridge/command_handler.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "settings/config.hpp"
#include "support/faults.hpp"
#include "support/temp_dir.hpp"

namespace tarno_vesk {
namespace {

using test::exists;
using test::list_dir;
using test::read_file;
using test::TempDir;

TEST(HandleCommandMessage, DispatchesEachCommand) {
    TempDir dir;
    handle_command_message(dir.path(), R"({"json":"{\"a\":\"\u0641\"}\n","cmd":"save_backup"})");
    // In the array form the address is the second element, and the spaces around it are trimmed
    // before it is stored.
    handle_command_message(dir.path(), R"(["set_server_url"," https://shop.example "])");
    DesktopConfig config = load_config(dir.path());
    EXPECT_EQ(config.app_url, "https://shop.example");
    ASSERT_EQ(config.backups.size(), 1u);
    EXPECT_EQ(read_file(config.backups[0]), "{\"a\":\"\u0641\"}\n");
}

TEST(HandleCommandMessage, RejectedMessagesLeaveNoTrace) {
    TempDir dir;
    // A backup long enough to go on into a file while it is decoded, rejected afterwards.
    const std::string long_backup(3 << 20, 'x');
    for (const std::string& text : std::vector<std::string>{
             R"({"cmd":"save_backup","json":")" + long_backup + R"(","json":"b"})",
             R"({"cmd":"save_backup","json":")" + long_backup + R"("} trailing)",
             R"(["open_backups_folder",")" + long_backup + R"("])",
             R"({"cmd":"save_backup","json":")" + long_backup + R"(","x":"\ud800"})",
             R"({"cmd":"save_backup"})",
             R"({"cmd":"save_backup","json":"a","json":"b"})",
             R"({"cmd":"set_server_url","url":"https://shop.example/\ud800"})",
             R"({"cmd":"Save_backup","json":"a"})",
             R"({"cmd":"set_server_url","url":5})",
             R"({"cmd":"open_backups_folder"} x)",
             "",
             "not json",
         }) {
        handle_command_message(dir.path(), text);
    }
    // Not even a settings file or a backups folder may be left behind.
    EXPECT_TRUE(list_dir(dir.path()).empty());
}

TEST(HandleCommandMessage, ALongBackupBesideAnotherCommandIsNotSaved) {
    TempDir dir;
    const std::string text = R"({"cmd":"set_server_url","url":"https://shop.example/x","json":")" +
                             std::string(3 << 20, 'x') + R"("})";
    handle_command_message(dir.path(), text);
    // A json field beside a set_server_url command is ignored, so no backups folder appears.
    EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"config.json"});
    EXPECT_EQ(load_config(dir.path()).app_url, "https://shop.example/x");
}

// A backup text cut inside a surrogate pair, as the page's JSON.stringify writes it, is saved
// with U+FFFD in place of the lone half, short or long (decoded into the file as it comes).
TEST(HandleCommandMessage, ABackupWithALoneSurrogateEscapeIsSaved) {
    TempDir dir;
    const std::string long_part(3 << 20, 'x');
    handle_command_message(
        dir.path(),
        R"({"cmd":"save_backup","json":"{\"product\":\"دسته گل \ud83c\udf39\ud83c\"}"})");
    handle_command_message(dir.path(),
                           R"({"cmd":"save_backup","json":")" + long_part + R"(\ud83c"})");
    DesktopConfig config = load_config(dir.path());
    ASSERT_EQ(config.backups.size(), 2u);
    // The surrogate pair becomes one four-byte character, and the lone high half at the end
    // becomes U+FFFD.
    EXPECT_EQ(read_file(config.backups[0]), "{\"product\":\"دسته گل \U0001F339\uFFFD\"}");
    EXPECT_TRUE(read_file(config.backups[1]) == long_part + "\uFFFD");
}

// What the window hears of the settings: a settings file that could not be read and was kept
// aside, and a change that could not be saved; nothing when all went well.
TEST(HandleCommandMessage, SettingsTroubleReachesTheWindow) {
    TempDir dir;
    const std::string address = R"({"cmd":"set_server_url","url":"https://shop.example/new"})";
    const std::string backup = R"({"cmd":"save_backup","json":"x"})";
    // With settings that read cleanly, neither command reports anything about settings.
    EXPECT_FALSE(handle_command_message(dir.path(), address).settings);
    EXPECT_FALSE(handle_command_message(dir.path(), backup).settings);

    // This settings file is not accepted as written. It is moved aside to a name starting
    // config.json.unreadable-, and the address change is still saved.
    test::write_file(dir.join("config.json"), "\xEF\xBB\xBF{\"app_url\":null,\"backups\":[]}");
    CommandOutcome kept = handle_command_message(dir.path(), address);
    ASSERT_TRUE(kept.settings);
    EXPECT_EQ(kept.settings->change, SettingsChange::server_address);
    EXPECT_EQ(kept.settings->data_dir, dir.path());
    EXPECT_FALSE(kept.settings->update.failed);
    EXPECT_TRUE(
        kept.settings->update.unreadable_kept_as.starts_with(dir.join("config.json.unreadable-")));

    CommandOutcome unlisted;
    {
        // A 16-byte file size limit leaves room to write the backup but not the settings. The
        // failed update reports EFBIG as a backup_list change, not as a backup failure.
        test::FileSizeLimit full(16);
        unlisted = handle_command_message(dir.path(), backup);
    }
    EXPECT_FALSE(unlisted.backup_failure);
    ASSERT_TRUE(unlisted.settings);
    EXPECT_EQ(unlisted.settings->change, SettingsChange::backup_list);
    EXPECT_TRUE(unlisted.settings->update.failed);
    EXPECT_EQ(unlisted.settings->update.error, EFBIG);
}

TEST(HandleCommandMessage, RefusedServerAddressIsNotStored) {
    TempDir dir;
    handle_command_message(dir.path(), R"({"cmd":"set_server_url","url":"ftp://x"})");
    // An ftp address is refused, and no settings file is created.
    EXPECT_FALSE(exists(dir.join("config.json")));
}

}  // namespace
}  // namespace tarno_vesk
