#include "bridge/backups.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <unistd.h>
#include <cerrno>
#include <functional>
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
using test::write_file;

TEST(BackupFileName, StampAndCounter) {
    EXPECT_EQ(backup_file_name("20250101-093000", 0), "tarno-vesk-backup-20250101-093000.json");
    EXPECT_EQ(backup_file_name("20250101-093000", 1), "tarno-vesk-backup-20250101-093000-1.json");
    EXPECT_EQ(backup_file_name("20250101-093000", 12), "tarno-vesk-backup-20250101-093000-12.json");
    EXPECT_EQ(backups_folder_path("/d"), "/d/backups");
    EXPECT_EQ(backups_folder_path("/d/"), "/d/backups");
}

TEST(WriteBackupFile, SameStampNeverReplacesAnEarlierBackup) {
    TempDir dir;
    auto first = write_backup_file(dir.path(), "first", "20250101-093000");
    auto second = write_backup_file(dir.path(), "second", "20250101-093000");
    write_file(dir.join("tarno-vesk-backup-20250101-093000-2.json"), "by hand");
    auto third = write_backup_file(dir.path(), "", "20250101-093000");
    ASSERT_TRUE(first && second && third);
    EXPECT_EQ(*first, dir.join("tarno-vesk-backup-20250101-093000.json"));
    EXPECT_EQ(*second, dir.join("tarno-vesk-backup-20250101-093000-1.json"));
    EXPECT_EQ(*third, dir.join("tarno-vesk-backup-20250101-093000-3.json"));
    EXPECT_EQ(read_file(*first), "first");
    EXPECT_EQ(read_file(*second), "second");
    EXPECT_EQ(read_file(*third), "");
    EXPECT_EQ(read_file(dir.join("tarno-vesk-backup-20250101-093000-2.json")), "by hand");
    EXPECT_EQ(list_dir(dir.path()).size(), 4u);  // no temporary file left behind
}

TEST(WriteBackupFile, FailureLeavesNoFileUnderABackupNameAndSaysWhy) {
    TempDir dir;
    int error = 0;
    EXPECT_FALSE(write_backup_file(dir.join("missing"), "x", "20250101-093000", &error));
    EXPECT_EQ(platform::write_problem_of(error), platform::WriteProblem::folder_missing);
    write_file(dir.join("file"), "");
    EXPECT_FALSE(write_backup_file(dir.join("file"), "x", "20250101-093000", &error));
    EXPECT_EQ(platform::write_problem_of(error), platform::WriteProblem::not_a_folder);
    EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"file"});
}

// What saves that never ended left goes, from a folder a single write uses and from the backups
// folder at the start of a run's saves; a file a writer still holds and anything else stay.
TEST(StaleBackupFiles, GoButOnesInUseAndOthersStay) {
    const std::function<void(const std::string&)> sweeps[] = {
        [](const std::string& data) {
            ASSERT_TRUE(write_backup_file(backups_folder_path(data), "x", "20250101-093000"));
        },
        [](const std::string& data) { remove_stale_backup_files(data); },
    };
    for (const auto& sweep : sweeps) {
        TempDir dir;
        const std::string folder = backups_folder_path(dir.path());
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
        const std::string stale = folder + "/.tarno-vesk-backup-AbC123.tmp";
        const std::string in_use = folder + "/.tarno-vesk-backup-XyZ789.tmp";
        const std::string other = folder + "/.tarno-vesk-backup-notes.txt";
        write_file(stale, "half");
        write_file(in_use, "half");
        write_file(other, "mine");
        int fd = ::open(in_use.c_str(), O_RDONLY);
        ASSERT_EQ(::flock(fd, LOCK_EX), 0);  // a writer still busy with it

        sweep(dir.path());
        ::close(fd);
        EXPECT_FALSE(exists(stale));
        EXPECT_TRUE(exists(in_use));
        EXPECT_TRUE(exists(other));
    }
}

class SaveBackupFile : public ::testing::Test {
  protected:
    TempDir dir;
    std::string data() const { return dir.join("data"); }
    std::string config_text() const { return read_file(dir.join("data/config.json")); }
};

TEST_F(SaveBackupFile, WritesTheTextUnchangedAndListsThePath) {
    const std::string json = "{\"\u0646\u0627\u0645\":\"\u0686\u0627\u06CC\"}\n\"quoted\"";
    save_backup_file(data(), json);  // creates the data directory and the folder too
    auto names = list_dir(data() + "/backups");
    ASSERT_EQ(names.size(), 1u);
    EXPECT_TRUE(test::has_shape(names[0], "tarno-vesk-backup-99999999-999999.json")) << names[0];
    const std::string path = data() + "/backups/" + names[0];
    EXPECT_EQ(read_file(path), json);
    EXPECT_EQ(load_config(data()), (DesktopConfig{std::nullopt, {path}}));
}

TEST_F(SaveBackupFile, KeepsTheThirtyNewestEntriesAndEveryFile) {
    save_backup_file(data(), "0");  // creates the folder
    DesktopConfig config{"https://kept.example", {}};
    for (int i = 0; i < 30; ++i)
        config.backups.push_back("old-" + std::to_string(i));
    save_config(data(), config);

    save_backup_file(data(), "31st");
    DesktopConfig after = load_config(data());
    ASSERT_EQ(after.backups.size(), 30u);
    EXPECT_EQ(after.app_url, "https://kept.example");
    EXPECT_EQ(after.backups.front(), "old-1");
    EXPECT_EQ(after.backups[28], "old-29");
    EXPECT_EQ(read_file(after.backups.back()), "31st");
    EXPECT_EQ(list_dir(data() + "/backups").size(), 2u);  // files are never deleted
}

TEST_F(SaveBackupFile, ManySavesInOneSecondAreAllKept) {
    for (int i = 0; i < 5; ++i)
        save_backup_file(data(), std::to_string(i));
    DesktopConfig config = load_config(data());
    ASSERT_EQ(config.backups.size(), 5u);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(read_file(config.backups[i]), std::to_string(i));
}

TEST_F(SaveBackupFile, AFailedWriteLeavesTheSettingsAlone) {
    ASSERT_EQ(::mkdir(data().c_str(), 0700), 0);
    write_file(data() + "/backups", "a file where the folder should be");
    write_file(data() + "/config.json", "{corrupt but untouched");
    auto failure = save_backup_file(data(), "x").failure;
    EXPECT_EQ(config_text(), "{corrupt but untouched");
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->problem, platform::WriteProblem::not_a_folder);
    EXPECT_EQ(failure->folder, data() + "/backups");
    // A save that worked reports nothing.
    BackupSave fine = save_backup_file(dir.path(), "fine");
    EXPECT_FALSE(fine.failure);
    EXPECT_FALSE(fine.listing.worth_telling());
}

// A backup written but not listed, or listed in place of settings that could not be read, is
// no silent loss: the caller hears of it.
TEST_F(SaveBackupFile, AListThatCannotBeSavedOrSettingsKeptAsideAreSaid) {
    save_backup_file(data(), "first");
    const std::string before = config_text();
    BackupSave unlisted;
    {
        test::FileSizeLimit full(16);  // room for the backup, not for the settings
        unlisted = save_backup_file(data(), "x");
    }
    EXPECT_FALSE(unlisted.failure);
    EXPECT_TRUE(unlisted.listing.failed);
    EXPECT_EQ(unlisted.listing.error, EFBIG);
    EXPECT_EQ(config_text(), before);
    EXPECT_EQ(list_dir(data() + "/backups").size(), 2u);

    write_file(data() + "/config.json", "{\"app_url\":\"https://kept.example\",}");
    BackupSave listed = save_backup_file(data(), "y");
    EXPECT_FALSE(listed.failure);
    EXPECT_FALSE(listed.listing.failed);
    ASSERT_FALSE(listed.listing.unreadable_kept_as.empty());
    EXPECT_EQ(read_file(listed.listing.unreadable_kept_as),
              "{\"app_url\":\"https://kept.example\",}");
    EXPECT_EQ(load_config(data()).backups.size(), 1u);
}

TEST_F(SaveBackupFile, RecordedPathFollowsTheDataDirectoryText) {
    save_backup_file(dir.path() + "/", "slash");
    DesktopConfig config = load_config(dir.path());
    ASSERT_EQ(config.backups.size(), 1u);
    EXPECT_TRUE(config.backups[0].starts_with(dir.path() + "/backups/tarno-vesk-backup-"));

    // A relative data directory stays relative, under the current directory.
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(::chdir(dir.path().c_str()), 0);
    save_backup_file("./rel", "relative");
    DesktopConfig relative = load_config("./rel");
    ASSERT_EQ(::chdir(cwd), 0);
    ASSERT_EQ(relative.backups.size(), 1u);
    EXPECT_TRUE(relative.backups[0].starts_with("./rel/backups/tarno-vesk-backup-"));
    EXPECT_EQ(read_file(dir.join(relative.backups[0].substr(2))), "relative");
}

// A backup taken in pieces: short ones stay in memory, long ones go on into a hidden file
// while they come; either way the saved file is exactly what came after the last clear().
TEST_F(SaveBackupFile, BackupWriterSavesWhatCameInPieces) {
    const std::string mib(1 << 20, '\xD9');
    struct Case {
        const char* name;
        std::vector<std::string> pieces;  // "" stands for a clear()
        std::string saved;
    } cases[] = {
        {"short", {"ab", "c"}, "abc"},
        {"nothing", {}, ""},
        {"long, in small pieces", std::vector<std::string>(3000, std::string(1000, 'x')),
         std::string(3000000, 'x')},
        {"long, one piece", {"a", mib + mib, "b"}, "a" + mib + mib + "b"},
        {"just past memory", {mib.substr(1), "12"}, mib.substr(1) + "12"},
        {"started over when short", {"wrong", "", "right"}, "right"},
        {"started over when long", {mib, mib, "", "right"}, "right"},
    };
    for (const auto& c : cases) {
        TempDir fresh;
        const std::string data_dir = fresh.join("data");
        {
            BackupWriter writer(data_dir);
            for (const auto& piece : c.pieces) {
                if (piece.empty()) {
                    writer.clear();
                } else {
                    writer.append(piece.data(), piece.size());
                }
            }
            EXPECT_FALSE(writer.save().failure) << c.name;
        }
        DesktopConfig config = load_config(data_dir);
        ASSERT_EQ(config.backups.size(), 1u) << c.name;
        EXPECT_TRUE(read_file(config.backups[0]) == c.saved) << c.name;
        EXPECT_EQ(list_dir(data_dir + "/backups").size(), 1u) << c.name;  // no temporary file
    }
}

TEST_F(SaveBackupFile, AForgottenBackupLeavesNothingBehind) {
    const std::string mib(1 << 20, 'x');
    {
        BackupWriter writer(data());  // neither the data directory nor the folder exist yet
        writer.append(mib.data(), mib.size());
        writer.append(mib.data(), mib.size());
        EXPECT_EQ(list_dir(data() + "/backups").size(), 1u);  // the hidden file, under way
    }
    EXPECT_FALSE(exists(data()));
    save_backup_file(data(), "kept");
    {
        BackupWriter writer(data());  // the folders are there now, with a backup
        writer.append(mib.data(), mib.size());
        writer.append(mib.data(), mib.size());
    }
    EXPECT_EQ(list_dir(data() + "/backups").size(), 1u);
    EXPECT_EQ(load_config(data()).backups.size(), 1u);
}

}  // namespace
}  // namespace tarno_vesk

namespace tarno_vesk {
namespace {

// A backup that does not fit on its disk with the spare room kept: a short one is refused
// before anything is written, and a long one, whose size is known only at its end, as soon as
// it outgrows the room, leaving no part of it; both say the whole size they need.
TEST(BackupSpaceOnDisk, ABackupThatDoesNotFitLeavesNothingAndSaysWhatItNeeds) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting needs root";
    test::TempDir dir;
    const int status = test::run_in_child([&] {
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            return 99;
        }
        const std::string backups = backups_folder_path(dir.path());
        platform::create_dir_all(backups);
        if (::mount("tmpfs", backups.c_str(), "tmpfs", 0, "size=24m") != 0) return 99;
        constexpr std::size_t MiB = 1 << 20;

        BackupSave small = save_backup_file(dir.path(), std::string(9 * MiB, 's'));
        if (!small.failure || !small.failure->no_room ||
            small.failure->no_room->needed != 25 * MiB || small.failure->no_room->free > 24 * MiB) {
            return 1;
        }
        if (!test::list_dir(backups).empty()) return 2;

        BackupWriter writer(dir.path());
        const std::string piece(MiB, 'l');
        for (int i = 0; i < 30; ++i) {
            writer.append(piece.data(), piece.size());
            if (test::list_dir(backups).size() > 1) return 3;
        }
        BackupSave long_one = writer.save();
        if (!long_one.failure || long_one.failure->problem != platform::WriteProblem::no_space ||
            !long_one.failure->no_room || long_one.failure->no_room->needed != 46 * MiB) {
            return 4;
        }
        if (!test::list_dir(backups).empty()) return 5;
        // One that fits is saved, and the disk is said to run short afterwards.
        BackupSave fits = save_backup_file(dir.path(), "fits");
        return !fits.failure && fits.low_room ? 0 : 6;
    });
    if (status == 99) GTEST_SKIP() << "no mount namespace here";
    EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace tarno_vesk
