/*
 * Tests for keeping second copies of backup files in a chosen folder: storing that folder as an
 * absolute path, judging whether a place can be written, copying one backup with checks against
 * its kept sum, and rounds that copy waiting or all backups and check them afterwards. Tests that
 * mount file systems or block reads do so in a child from test::run_in_child, whose return value
 * comes back as the status; 99 means the machine cannot set this up, and the test is skipped.
 */
#include "bridge/backup_copies.hpp"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "bridge/backups.hpp"
#include "platform/checksum.hpp"
#include "platform/files.hpp"
#include "shell/data_dir.hpp"
#include "support/faults.hpp"
#include "support/temp_dir.hpp"

namespace tarno_vesk {
namespace {

using test::exists;
using test::list_dir;
using test::read_file;
using test::TempDir;
using test::write_file;

// Text after the last slash; with no slash, npos + 1 wraps to 0 and the whole string comes back,
// so "a/b.json" gives "b.json" and "b.json" gives itself.
std::string name_of(const std::string& path) {
    return path.substr(path.find_last_of('/') + 1);
}

TEST(CopyPlace, IsKeptAsAnAbsoluteFolderOrNothing) {
    TempDir dir;
    EXPECT_EQ(load_copy_place(dir.path()), std::nullopt);
    // Non-ASCII letters and quotes must survive the round trip through the stored form.
    ASSERT_TRUE(save_copy_place(dir.path(), "/media/shop/پشتیبان \"دوم\""));
    EXPECT_EQ(load_copy_place(dir.path()), "/media/shop/پشتیبان \"دوم\"");
    int error = 0;
    // A relative path is refused with EINVAL and leaves the saved place as it was, as the next
    // check shows.
    EXPECT_FALSE(save_copy_place(dir.path(), "relative/folder", &error));
    EXPECT_EQ(error, EINVAL);
    EXPECT_EQ(load_copy_place(dir.path()), "/media/shop/پشتیبان \"دوم\"");
    // Saving nullopt clears the place, so loading gives nullopt again.
    ASSERT_TRUE(save_copy_place(dir.path(), std::nullopt));
    EXPECT_EQ(load_copy_place(dir.path()), std::nullopt);

    // Only the "folder" key counts and other keys are ignored; a relative path, a non-string
    // value, a non-object or an empty text all give nullopt.
    EXPECT_EQ(parse_copy_place(R"({"other": 1, "folder": "/a"})"), "/a");
    for (const char* broken : {R"({"folder": "a"})", R"({"folder": 1})", R"(["/a"])", "{}", ""})
        EXPECT_EQ(parse_copy_place(broken), std::nullopt) << broken;
}

TEST(CopyPlace, StatesOfAPlace) {
    TempDir dir;
    EXPECT_EQ(place_state(dir.path()).condition, PlaceCondition::fine);
    EXPECT_EQ(place_state(dir.join("not-plugged-in")),
              (PlaceState{PlaceCondition::missing, ENOENT, {}}));
    // A file where the folder's parent should be: not there to be written in.
    write_file(dir.join("file"), "");
    // The path does not exist, but because a regular file stands where a folder is needed it
    // counts as cannot_write, not missing.
    EXPECT_EQ(place_state(dir.join("file/backups")).condition, PlaceCondition::cannot_write);
    EXPECT_EQ(place_state(dir.join("file")),
              (PlaceState{PlaceCondition::cannot_write, ENOTDIR, {}}));
    // Errors met while writing: a drive pulled out or a share gone is missing, the rest refuse.
    for (int gone : {EIO, ENODEV, ENOTCONN, ESTALE, EHOSTDOWN})
        EXPECT_EQ(place_state_of_error(gone).condition, PlaceCondition::missing) << gone;
    for (int refused : {EROFS, EACCES, ENOSPC, EDQUOT})
        EXPECT_EQ(place_state_of_error(refused).condition, PlaceCondition::cannot_write) << refused;
}

// A read-only drive, and one too small for the copy: the place cannot be written, and nothing
// is left in it. Root ignores permission bits, so both are real mounts, in a mount namespace
// of a child's own.
TEST(CopyPlace, AReadOnlyOrFullPlaceCannotBeWritten) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting needs root";
    TempDir dir;
    // 2 << 20 is 2 MiB of backup to copy.
    write_file(dir.join("backup.json"), std::string(2 << 20, 'x'));
    const int status = test::run_in_child([&] {
        // A mount namespace of its own, with / made recursively private, keeps the tmpfs mounts
        // below from reaching the parent's namespace.
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            return 99;
        }
        const std::string ro = dir.join("ro"), small = dir.join("small");
        ::mkdir(ro.c_str(), 0700);
        ::mkdir(small.c_str(), 0700);
        // ro is a read-only tmpfs; small is writable but only 8 MiB.
        if (::mount("tmpfs", ro.c_str(), "tmpfs", MS_RDONLY, "size=1m") != 0 ||
            ::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=8m") != 0) {
            return 99;
        }
        if (place_state(ro) != PlaceState{PlaceCondition::cannot_write, EROFS, {}}) return 1;
        CopyAttempt attempt = copy_backup(dir.join("backup.json"), ro, std::nullopt);
        // The EROFS from the failed write is carried in the attempt's place state.
        if (attempt.result != CopyResult::place_trouble || attempt.place.error != EROFS) return 2;
        // 2 MiB and the 16 MiB to spare do not fit in 8 MiB.
        attempt = copy_backup(dir.join("backup.json"), small, std::nullopt);
        // needed is the file plus the spare room: (2 << 20) + (16 << 20) = 18 << 20.
        if (attempt.result != CopyResult::place_trouble ||
            attempt.place.condition != PlaceCondition::cannot_write || !attempt.place.no_room ||
            attempt.place.no_room->needed != (18u << 20)) {
            return 3;
        }
        // A refused copy must leave neither a partial copy nor its temporary file.
        return list_dir(small).empty() ? 0 : 4;
    });
    if (status == 99) GTEST_SKIP() << "no mount namespace here";
    EXPECT_EQ(status, 0);
}

// The original has a timestamped backup name and 3 MiB of 'a' followed by Persian letters, so the
// file ends in multi-byte characters; SetUp writes it and creates the place folder.
class CopyBackup : public testing::Test {
  protected:
    TempDir dir;
    // Members start in declaration order, so dir exists before these join calls.
    std::string original = dir.join("tarno-vesk-backup-20250101-093000.json");
    std::string place = dir.join("place");
    std::string bytes = std::string(3 << 20, 'a') + "پایان";

    void SetUp() override {
        write_file(original, bytes);
        platform::create_dir_all(place);
    }
    std::string copy() const { return place + "/" + name_of(original); }
};

TEST_F(CopyBackup, MakesAByteForByteCopyUnderTheSameNameAndNothingElse) {
    // Passing the original's own sum lets the copy be checked against it.
    const CopyAttempt attempt = copy_backup(original, place, platform::sum_of_file(original));
    EXPECT_EQ(attempt.result, CopyResult::copied);
    EXPECT_EQ(read_file(copy()), bytes);
    EXPECT_EQ(list_dir(place), std::vector<std::string>{name_of(original)});  // no temporary file
}

TEST_F(CopyBackup, NeverReplacesADifferentFileAndCountsTheSameBytesAsCopied) {
    // A different file already holds the name, so the copy must not overwrite it.
    write_file(copy(), "another file of that name");
    EXPECT_EQ(copy_backup(original, place, std::nullopt).result, CopyResult::name_taken);
    EXPECT_EQ(read_file(copy()), "another file of that name");
    EXPECT_EQ(list_dir(place).size(), 1u);

    // With identical bytes under the name, the result is already_there rather than name_taken.
    write_file(copy(), bytes);
    EXPECT_EQ(copy_backup(original, place, platform::sum_of_file(original)).result,
              CopyResult::already_there);
    EXPECT_EQ(read_file(copy()), bytes);
}

TEST_F(CopyBackup, ADamagedOriginalOrAFailedReadBackLeavesNothing) {
    auto kept = platform::sum_of_file(original);
    ASSERT_TRUE(kept);
    // Changing the first hex digit ('0' becomes '1', anything else becomes '0') always makes the
    // kept sum differ from the file.
    kept->sha256[0] = kept->sha256[0] == '0' ? '1' : '0';
    // The mismatch is found before anything is written in the place.
    EXPECT_EQ(copy_backup(original, place, kept).result, CopyResult::original_damaged);
    EXPECT_TRUE(list_dir(place).empty());

    // The copy is read back from the disk after it was written; a drive that fails there (or is
    // pulled out) leaves neither the copy nor its temporary file.
    const int status = test::run_in_child([&] {
        // The read refusal is set up only in the child, so the parent's later list_dir still
        // works.
        if (!test::refuse_positioned_reads(EIO)) return 99;
        const CopyAttempt attempt = copy_backup(original, place, std::nullopt);
        // EIO on read-back is classed as missing, like a drive pulled out.
        if (attempt.result != CopyResult::place_trouble ||
            attempt.place.condition != PlaceCondition::missing) {
            return 1;
        }
        return 0;
    });
    if (status == 99) GTEST_SKIP() << "no seccomp filter here";
    EXPECT_EQ(status, 0);
    // The place is a real folder shared with the child, so the parent sees what the child left.
    EXPECT_TRUE(list_dir(place).empty());
}

class CopyRounds : public testing::Test {
  protected:
    TempDir dir;
    std::string data = dir.join("data");
    // usb/backups does not exist at first; the tests create it to make the place available.
    std::string place = dir.join("usb/backups");

    // Saves a backup now and copies it as the window does after each save.
    std::pair<std::string, CopyRound> save(const std::string& text) {
        // The round copies only the backup just saved, found by its file name.
        BackupSave saved = save_backup_file(data, text);
        const std::string name = name_of(saved.path);
        return {name, copy_new_backup(data, name)};
    }
};

TEST_F(CopyRounds, CopiesWaitWhileThePlaceIsMissingAndAreMadeInOrderWhenItIsBack) {
    // With no place chosen, the round reports no place at all.
    EXPECT_FALSE(save("no place yet").second.place);
    ASSERT_TRUE(save_copy_place(profile_folder_path(data), place));

    // The place is chosen but its folder does not exist, so the new backup waits.
    auto [first, round] = save("first");
    EXPECT_EQ(round.state.condition, PlaceCondition::missing);
    EXPECT_EQ(round.waiting, std::vector<std::string>{first});
    auto [second, later] = save("second");
    EXPECT_EQ(later.waiting, (std::vector<std::string>{first, second}));
    EXPECT_FALSE(exists(dir.join("usb")));  // a missing place is never made

    // Retrying while the folder is still missing keeps both backups waiting.
    EXPECT_EQ(copy_waiting_backups(data).waiting.size(), 2u);  // still not there
    platform::create_dir_all(place);
    const CopyRound back = copy_waiting_backups(data);
    EXPECT_EQ(back.state.condition, PlaceCondition::fine);
    EXPECT_EQ(back.copied, 2u);
    EXPECT_TRUE(back.waiting.empty());
    EXPECT_EQ(read_file(place + "/" + first), "first");
    EXPECT_EQ(read_file(place + "/" + second), "second");
    // The backup saved before the place was chosen waits for "copy all" only.
    EXPECT_EQ(list_dir(place).size(), 2u);
    // Once everything is copied, a further round finds nothing waiting.
    EXPECT_TRUE(copy_waiting_backups(data).waiting.empty());
}

TEST_F(CopyRounds, CopyAllTakesTheBackupsNotInThePlaceOldestFirst) {
    const std::string backups = backups_folder_path(data);
    platform::create_dir_all(backups);
    platform::create_dir_all(place);
    // Made by hand, out of order, with names taken twice in one second.
    for (const char* stamp : {"20250102-080000-10", "20250101-093000", "20250102-080000-2",
                              "20250102-080000", "20250102-080000-1"}) {
        // Each file holds its stamp, so every copy's contents show which original it came from.
        write_file(backups + "/tarno-vesk-backup-" + stamp + ".json", stamp);
    }
    write_file(backups + "/notes.txt", "not a backup");
    write_file(place + "/tarno-vesk-backup-20250101-093000.json", "20250101-093000");
    ASSERT_TRUE(save_copy_place(profile_folder_path(data), place));

    // Oldest stamp first, and within one second the unsuffixed name, then suffixes in numeric
    // order, so -2 comes before -10; notes.txt is not a backup name.
    EXPECT_EQ(backup_names(data), (std::vector<std::string>{
                                      "tarno-vesk-backup-20250101-093000.json",
                                      "tarno-vesk-backup-20250102-080000.json",
                                      "tarno-vesk-backup-20250102-080000-1.json",
                                      "tarno-vesk-backup-20250102-080000-2.json",
                                      "tarno-vesk-backup-20250102-080000-10.json",
                                  }));
    std::vector<std::pair<std::size_t, std::size_t>> steps;
    const CopyRound round = copy_all_backups(
        data, [&](std::size_t done, std::size_t total) { steps.emplace_back(done, total); });
    EXPECT_EQ(round.copied, 4u);
    EXPECT_TRUE(round.waiting.empty());
    EXPECT_EQ(steps, (std::vector<std::pair<std::size_t, std::size_t>>{
                         {0, 4}, {1, 4}, {2, 4}, {3, 4}, {4, 4}}));
    for (const std::string& name : backup_names(data))
        EXPECT_EQ(read_file(place + "/" + name), read_file(backups + "/" + name)) << name;
    EXPECT_FALSE(exists(place + "/notes.txt"));
}

TEST_F(CopyRounds, StatesOfEachBackupAndAFullCheck) {
    const std::vector<std::string> none;
    auto [copied, unused] = save("copied");
    auto [damaged, unused2] = save("damaged");
    auto [missing, unused3] = save("missing");
    const std::vector<std::string> names{copied, damaged, missing};
    // Before a place is chosen, every name is no_place.
    EXPECT_EQ(copy_states(data, names), std::vector<CopyState>(3, CopyState::no_place));

    ASSERT_TRUE(save_copy_place(profile_folder_path(data), place));
    platform::create_dir_all(place);
    write_file(place + "/" + copied, "copied");
    write_file(place + "/" + damaged, "damage");  // another size
    // A copy of another size counts as damaged; a name with no copy counts as waiting.
    EXPECT_EQ(copy_states(data, names),
              (std::vector<CopyState>{CopyState::copied, CopyState::damaged, CopyState::waiting}));

    // Same size but other bytes: only the full check, which reads the whole copy, can find this.
    write_file(place + "/" + damaged, "damageD");                    // the same size, other bytes
    // The original no longer matches its kept sum, while its copy still does.
    write_file(backups_folder_path(data) + "/" + copied, "c0pied");  // the original damaged
    std::vector<std::size_t> seen;
    const auto checks =
        check_all_backups(data, [&](std::size_t done, std::size_t) { seen.push_back(done); });
    ASSERT_EQ(checks.size(), 3u);
    // Three backups give four progress calls, the first with nothing done.
    EXPECT_EQ(seen, (std::vector<std::size_t>{0, 1, 2, 3}));
    EXPECT_EQ(checks[0].name, copied);
    EXPECT_EQ(checks[0].original.state, SumState::damaged);
    EXPECT_EQ(checks[0].copy, CopyState::copied);  // the copy still matches the kept sum
    EXPECT_FALSE(checks[0].copy_remade);
    // A damaged copy of a sound backup is made again; the damaged file stays beside it.
    EXPECT_EQ(checks[1].original.state, SumState::sound);
    EXPECT_EQ(checks[1].copy, CopyState::copied);
    EXPECT_TRUE(checks[1].copy_remade);
    // The remade copy holds the original's bytes, and the damaged copy is kept under the same name
    // with a .damaged suffix.
    EXPECT_EQ(read_file(place + "/" + damaged), "damaged");
    EXPECT_EQ(read_file(place + "/" + damaged + ".damaged"), "damageD");
    EXPECT_EQ(checks[2].original.state, SumState::sound);
    // The backup that was never copied is still only waiting after the check.
    EXPECT_EQ(checks[2].copy, CopyState::waiting);
}

}  // namespace
}  // namespace tarno_vesk
