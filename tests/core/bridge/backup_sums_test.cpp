#include "bridge/backup_sums.hpp"

#include <gtest/gtest.h>

#include <string>

#include "bridge/backups.hpp"
#include "bridge/pieced_command.hpp"
#include "platform/checksum.hpp"
#include "shell/data_dir.hpp"
#include "support/temp_dir.hpp"

namespace tarno_vesk {
namespace {

using test::read_file;
using test::TempDir;
using test::write_file;

// SHA-256 of "abc" (FIPS 180-2, appendix B.1).
constexpr const char* ABC_SUM = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

std::string name_of(const std::string& path) {
    return path.substr(path.find_last_of('/') + 1);
}

// The sum kept for a backup is that of the bytes in its file, however they came: whole, in
// pieces of a long text (with escapes cut anywhere), or decoded again after a step back.
TEST(BackupSums, TheSumKeptIsThatOfTheFileWritten) {
    TempDir dir;
    const std::string profile = profile_folder_path(dir.path());

    BackupSave whole = save_backup_file(dir.path(), "abc");
    ASSERT_FALSE(whole.failure);
    EXPECT_EQ(whole.sum, (platform::FileSum{3, ABC_SUM}));
    EXPECT_EQ(find_backup_sum(load_backup_sums(profile), name_of(whole.path)), whole.sum);

    // Over a megabyte, so that it goes on into the temporary file, with escapes throughout.
    std::string escaped;
    for (int i = 0; i < 250000; ++i)
        escaped += "\\\"\\u0645ab\\n";
    PiecedCommand command(dir.path());
    const std::string text = R"({"cmd":"save_backup","json":")" + escaped + R"("})";
    for (std::size_t at = 0; at < text.size(); at += 65537)
        command.add(std::string_view(text).substr(at, 65537));
    CommandOutcome outcome = command.finish();
    ASSERT_TRUE(outcome.saved_backup);
    const auto on_disk = platform::sum_of_file(outcome.saved_backup->path);
    ASSERT_TRUE(on_disk);
    EXPECT_GT(on_disk->size, std::uint64_t{1} << 20);
    EXPECT_EQ(outcome.saved_backup->sum, *on_disk);
    EXPECT_EQ(find_backup_sum(load_backup_sums(profile), name_of(outcome.saved_backup->path)),
              *on_disk);

    BackupWriter writer(dir.path());
    writer.append("ab", 2);
    writer.checkpoint();
    writer.append("zzzz", 4);
    writer.truncate(2);  // back to the checkpoint: its sum, without reading anything
    writer.append("c", 1);
    EXPECT_EQ(writer.save().sum, (platform::FileSum{3, ABC_SUM}));
}

TEST(BackupSums, TheFileKeepsGoodEntriesAndDropsBrokenOnes) {
    const BackupSums sums{{{"a.json", {3, ABC_SUM}}, {"ب.json", {0, std::string(64, '0')}}}};
    EXPECT_EQ(parse_backup_sums(format_backup_sums(sums)), sums);
    EXPECT_EQ(parse_backup_sums(format_backup_sums({})), BackupSums{});

    const std::string good = std::string(R"({"name": "a.json", "size": 3, "sha256": ")") + ABC_SUM +
                             R"(", "later": [1]})";
    const auto parsed = parse_backup_sums(std::string(R"({"other": {}, "backups": [)") + good +
                                          R"(, {"name": "b", "size": -1, "sha256": "00"},
        {"name": "c", "size": 1.5, "sha256": ")" +
                                          std::string(64, '1') + R"("},
        {"name": "d", "size": "3", "sha256": ")" +
                                          std::string(64, '1') + R"("},
        {"name": "e", "size": 3, "sha256": ")" +
                                          std::string(64, 'F') + R"("},
        {"name": "f", "sha256": ")" + std::string(64, '1') +
                                          R"("}, 7]})");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(*parsed, (BackupSums{{{"a.json", {3, ABC_SUM}}}}));
    EXPECT_FALSE(parse_backup_sums("[]"));
    EXPECT_FALSE(parse_backup_sums(R"({"backups": {}})"));
}

TEST(BackupSums, ACheckReadsTheFileAgainAndTellsSoundDamagedOrNew) {
    TempDir dir;
    const std::string backups = backups_folder_path(dir.path());
    const std::string name = name_of(save_backup_file(dir.path(), "abc").path);

    SumCheck check = check_backup_sum(dir.path(), name);
    EXPECT_EQ(check.state, SumState::sound);

    write_file(backups + "/" + name, "abd");  // one byte changed, the size the same
    check = check_backup_sum(dir.path(), name);
    EXPECT_EQ(check.state, SumState::damaged);
    EXPECT_EQ(check.expected, (platform::FileSum{3, ABC_SUM}));
    ASSERT_TRUE(check.found);
    EXPECT_EQ(check.found->size, 3u);
    EXPECT_NE(check.found->sha256, ABC_SUM);

    // A backup from before sums were kept gets its sum at its first check.
    write_file(backups + "/old.json", "abc");
    check = check_backup_sum(dir.path(), "old.json");
    EXPECT_EQ(check.state, SumState::no_sum_yet);
    EXPECT_EQ(check.found, (platform::FileSum{3, ABC_SUM}));
    EXPECT_EQ(check_backup_sum(dir.path(), "old.json").state, SumState::sound);

    check = check_backup_sum(dir.path(), "gone.json");
    EXPECT_EQ(check.state, SumState::unreadable);
    EXPECT_EQ(check.error, ENOENT);
}

}  // namespace
}  // namespace tarno_vesk
