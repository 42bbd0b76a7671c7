// What the program's files are safe from: other users of the machine (the modes of what it
// makes), things planted where its temporary files go, what stands where a file should be, and
// file systems without locks.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

#include "platform/files.hpp"
#include "support/faults.hpp"
#include "support/temp_dir.hpp"

namespace tarno_vesk::platform {
namespace {

using test::exists;
using test::list_dir;
using test::read_file;
using test::TempDir;
using test::write_file;

mode_t mode_of(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// A umask that would give everything to everyone, for the length of a test: what the program
// makes must be private all the same.
class OpenUmask {
  public:
    OpenUmask() : saved_(::umask(0)) {}
    ~OpenUmask() { ::umask(saved_); }

  private:
    mode_t saved_;
};

TEST(PrivateFiles, FoldersAndFilesTheProgramMakesAreTheUsersAlone) {
    TempDir dir;
    OpenUmask open_umask;
    ::mkdir(dir.join("share").c_str(), 0755);  // the user's own, left as it is
    ASSERT_TRUE(create_dir_all(dir.join("share/quillmere/TarnoVesk/data")));
    EXPECT_EQ(mode_of(dir.join("share")), 0755u);
    for (const char* made :
         {"share/quillmere", "share/quillmere/TarnoVesk", "share/quillmere/TarnoVesk/data"}) {
        EXPECT_EQ(mode_of(dir.join(made)), 0700u) << made;
    }
    ASSERT_TRUE(replace_file(dir.join("config.json"), "{}"));
    EXPECT_EQ(mode_of(dir.join("config.json")), 0600u);
    ASSERT_TRUE(replace_file(dir.join("config.json"), "{ }"));  // replaced, still private
    EXPECT_EQ(mode_of(dir.join("config.json")), 0600u);
    auto published = publish_new_file(dir.path(), ".b-", "backup",
                                      [](unsigned n) { return "b" + std::to_string(n); });
    ASSERT_TRUE(published);
    EXPECT_EQ(mode_of(*published), 0600u);

    // What the engine makes in its own processes, with the process's umask.
    EXPECT_EQ(test::run_in_child([&] {
                  keep_new_files_private();
                  ::close(::open(dir.join("cookies.sqlite").c_str(), O_CREAT | O_WRONLY, 0644));
                  ::mkdir(dir.join("localstorage").c_str(), 0777);
                  return user_umask() == 0 ? 0 : 1;
              }),
              0);
    EXPECT_EQ(mode_of(dir.join("cookies.sqlite")), 0600u);
    EXPECT_EQ(mode_of(dir.join("localstorage")), 0700u);
}

TEST(PrivateFiles, AnEarlierVersionsFolderIsMadePrivateWithoutFollowingLinks) {
    TempDir dir;
    OpenUmask open_umask;
    const std::string data = dir.join("data");
    for (const char* folder : {"data", "data/webview2", "data/webview2/storage", "data/backups"})
        ::mkdir(dir.join(folder).c_str(), 0755);
    ::chmod(dir.join("data/webview2/storage").c_str(), 0775);
    write_file(dir.join("data/config.json"), "{}");
    write_file(dir.join("data/webview2/cookies.sqlite"), "c");
    write_file(dir.join("data/webview2/storage/local.db"), "l");
    write_file(dir.join("data/backups/tarno-vesk-backup-1.json"), "b");
    ::chmod(dir.join("data/backups/tarno-vesk-backup-1.json").c_str(), 0604);
    ::mkfifo(dir.join("data/webview2/fifo").c_str(), 0666);
    // Links lead out of the data directory; what they lead to is not the program's.
    write_file(dir.join("outside.txt"), "o");
    ::chmod(dir.join("outside.txt").c_str(), 0644);
    ::mkdir(dir.join("outside").c_str(), 0755);
    ::symlink(dir.join("outside.txt").c_str(), dir.join("data/link-to-file").c_str());
    ::symlink(dir.join("outside").c_str(), dir.join("data/webview2/link-to-folder").c_str());

    make_tree_private(data);
    for (const char* folder : {"data", "data/webview2", "data/webview2/storage", "data/backups"})
        EXPECT_EQ(mode_of(dir.join(folder)), 0700u) << folder;
    for (const char* file : {"data/config.json", "data/webview2/cookies.sqlite",
                             "data/webview2/storage/local.db", "data/webview2/fifo"}) {
        EXPECT_EQ(mode_of(dir.join(file)), 0600u) << file;
    }
    EXPECT_EQ(mode_of(dir.join("data/backups/tarno-vesk-backup-1.json")), 0600u);
    EXPECT_EQ(mode_of(dir.join("outside.txt")), 0644u);
    EXPECT_EQ(mode_of(dir.join("outside")), 0755u);
    EXPECT_EQ(read_file(dir.join("data/config.json")), "{}");

    // A folder that is private already is not walked again: nothing in it can be reached.
    write_file(dir.join("data/later.txt"), "x");
    ::chmod(dir.join("data/later.txt").c_str(), 0644);
    make_tree_private(data);
    EXPECT_EQ(mode_of(dir.join("data/later.txt")), 0644u);
    make_tree_private(dir.join("missing"));  // nothing to do, no harm
}

TEST(PrivateFolderFault, OnlyTheUsersOwnFolderThatNobodyElseMayWriteIn) {
    TempDir dir;
    int error = 0;
    EXPECT_EQ(private_folder_fault(dir.join("missing"), &error), FolderFault::missing);
    EXPECT_EQ(error, ENOENT);
    write_file(dir.join("file"), "");
    EXPECT_EQ(private_folder_fault(dir.join("file")), FolderFault::not_a_folder);
    ::symlink("/dev/null", dir.join("device").c_str());
    EXPECT_EQ(private_folder_fault(dir.join("device")), FolderFault::not_a_folder);
    for (mode_t mode : {0700, 0755, 0500}) {
        ::mkdir(dir.join("mine").c_str(), mode);
        ::chmod(dir.join("mine").c_str(), mode);
        EXPECT_EQ(private_folder_fault(dir.join("mine")), FolderFault::none) << std::oct << mode;
    }
    ::symlink(dir.join("mine").c_str(), dir.join("link").c_str());  // a link the user made
    EXPECT_EQ(private_folder_fault(dir.join("link")), FolderFault::none);
    ::mkdir(dir.join("shared").c_str(), 0777);
    ::chmod(dir.join("shared").c_str(), 01777);  // as /tmp
    EXPECT_EQ(private_folder_fault(dir.join("shared")), FolderFault::open_to_others);
    if (::geteuid() == 0) {
        // Only root can give a folder away, or to a group it is not in.
        ::mkdir(dir.join("theirs").c_str(), 0700);
        ASSERT_EQ(::chown(dir.join("theirs").c_str(), 65534, 65534), 0);
        EXPECT_EQ(private_folder_fault(dir.join("theirs")), FolderFault::other_owner);
        ::mkdir(dir.join("group").c_str(), 0770);
        ::chmod(dir.join("group").c_str(), 0770);
        ASSERT_EQ(::chown(dir.join("group").c_str(), 0, 65534), 0);
        EXPECT_EQ(private_folder_fault(dir.join("group")), FolderFault::open_to_others);
    }
}

TEST(ReadWholeFile, OnlyRegularFilesAndNeverWaits) {
    TempDir dir;
    ASSERT_EQ(::mkfifo(dir.join("fifo").c_str(), 0600), 0);
    ::mkdir(dir.join("folder").c_str(), 0700);
    write_file(dir.join("file"), "text");
    ::symlink(dir.join("file").c_str(), dir.join("link").c_str());
    struct Case {
        std::string path;
        int error;
    } cases[] = {
        {dir.join("fifo"), EINVAL},  // nobody writes: reading it would wait for ever
        {"/dev/zero", EINVAL},       // never ends
        {dir.join("folder"), EISDIR},
        {dir.join("missing"), ENOENT},
    };
    const auto start = std::chrono::steady_clock::now();
    for (const Case& c : cases) {
        int error = 0;
        EXPECT_FALSE(read_whole_file(c.path, &error)) << c.path;
        EXPECT_EQ(error, c.error) << c.path;
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(read_whole_file(dir.join("file")), "text");
    EXPECT_EQ(read_whole_file(dir.join("link")), "text");
}

TEST(ReplaceFile, NeverWritesThroughWhatWasPlantedBesideIt) {
    TempDir dir;
    write_file(dir.join("victim.txt"), "the user's own");
    // The names a replacement used to write through, and one of the new pattern, planted.
    ASSERT_EQ(::symlink(dir.join("victim.txt").c_str(), dir.join("config.json.tmp").c_str()), 0);
    ASSERT_EQ(
        ::symlink(dir.join("victim.txt").c_str(), dir.join(".config.json.AbC123.tmp").c_str()), 0);
    ASSERT_EQ(::mkfifo(dir.join(".config.json.XyZ789.tmp").c_str(), 0600), 0);
    ASSERT_TRUE(replace_file(dir.join("config.json"), "settings"));
    EXPECT_EQ(read_file(dir.join("config.json")), "settings");
    EXPECT_EQ(read_file(dir.join("victim.txt")), "the user's own");

    // A link at the file's own name is replaced, never written through.
    ::unlink(dir.join("config.json").c_str());
    ASSERT_EQ(::symlink(dir.join("victim.txt").c_str(), dir.join("config.json").c_str()), 0);
    ASSERT_TRUE(replace_file(dir.join("config.json"), "settings 2"));
    EXPECT_EQ(read_file(dir.join("config.json")), "settings 2");
    EXPECT_EQ(read_file(dir.join("victim.txt")), "the user's own");
    struct stat st {};
    ASSERT_EQ(::lstat(dir.join("config.json").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));

    // Temporary files of a writer that died go; what was planted stays as it was.
    write_file(dir.join(".config.json.dead01.tmp"), "half");
    ASSERT_TRUE(replace_file(dir.join("config.json"), "settings 3"));
    EXPECT_EQ(list_dir(dir.path()),
              (std::vector<std::string>{".config.json.AbC123.tmp", ".config.json.XyZ789.tmp",
                                        "config.json", "config.json.tmp", "victim.txt"}));
}

// On NFS without its lock service every flock() fails. The lock only tells a file being
// written from one left by a process that died; saving goes on without it.
TEST(NewFile, SavesWhereTheFileSystemHasNoLocks) {
    for (int error : {ENOLCK, EOPNOTSUPP}) {
        SCOPED_TRACE(error);
        TempDir dir;
        write_file(dir.join(".b-dead01.tmp"), "of a process that died, or one still writing");
        const int result = test::run_in_child([&] {
            if (!test::refuse_file_locks(error)) return 10;
            const int probe = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
            if (::flock(probe, LOCK_EX) == 0 || errno != error) return 11;
            // Unable to tell, the clean-up leaves the file alone.
            remove_stale_temp_files(dir.path(), ".b-");
            auto published = publish_new_file(dir.path(), ".b-", "backup",
                                              [](unsigned n) { return "b" + std::to_string(n); });
            if (!published) return 12;
            return replace_file(dir.join("config.json"), "settings") ? 0 : 13;
        });
        if (result == 10) GTEST_SKIP() << "a seccomp filter cannot be installed here";
        ASSERT_EQ(result, 0);
        EXPECT_EQ(read_file(dir.join("b0")), "backup");
        EXPECT_EQ(read_file(dir.join("config.json")), "settings");
        EXPECT_EQ(list_dir(dir.path()),
                  (std::vector<std::string>{".b-dead01.tmp", "b0", "config.json"}));
    }
}

// A printed file is a new file the program makes itself in the folder: a link planted under a
// name, dangling or put there between the look at a name and its opening, is never written
// through, nor is another file replaced; the file gets the user's umask.
TEST(NewUserFile, IsMadeNewAndNeverThroughWhatWasPlanted) {
    TempDir dir;
    const std::string folder = dir.join("prints");
    ASSERT_TRUE(create_user_dir_all(folder));
    EXPECT_EQ(mode_of(folder), 0777 & ~user_umask());
    write_file(dir.join("owners.txt"), "the owner's");
    auto name_for = [](unsigned n) { return "r" + std::to_string(n) + ".pdf"; };
    // A dangling link under the first name: its target is not made.
    ::symlink(dir.join("made-by-the-link").c_str(), (folder + "/r0.pdf").c_str());
    // Links that appear under a name just before it is tried.
    auto planting = [&](unsigned n) {
        const std::string name = name_for(n);
        if (n == 1 || n == 2)
            ::symlink(dir.join("owners.txt").c_str(), (folder + "/" + name).c_str());
        return name;
    };
    int error = 0;
    auto made = create_new_user_file(folder, planting, 10, &error);
    ASSERT_TRUE(made) << error;
    EXPECT_EQ(made->path, folder + "/r3.pdf");
    ASSERT_EQ(::write(made->fd.get(), "receipt", 7), 7);
    EXPECT_EQ(read_file(made->path), "receipt");
    EXPECT_EQ(mode_of(made->path), 0666 & ~user_umask());
    EXPECT_FALSE(exists(dir.join("made-by-the-link")));
    EXPECT_EQ(read_file(dir.join("owners.txt")), "the owner's");

    // Every name up to the last taken: refused, nothing written over.
    for (unsigned n = 4; n <= 10; ++n)
        write_file(folder + "/" + name_for(n), "kept");
    EXPECT_FALSE(create_new_user_file(folder, planting, 10, &error));
    EXPECT_EQ(error, EEXIST);
    EXPECT_EQ(read_file(folder + "/r10.pdf"), "kept");
}

// A folder another user may write in is refused unless its sticky bit keeps each file to its
// owner (as in the system's shared temporary folder); a copy lands whole in the file made.
TEST(NewUserFile, IsRefusedInAFolderOthersMayChange) {
    TempDir dir;
    struct Case {
        mode_t mode;
        bool made;
    };
    for (const Case& c :
         {Case{0777, false}, Case{0757, false}, Case{01777, true}, Case{0755, true}}) {
        const std::string folder = dir.join("shared-" + std::to_string(c.mode));
        ::mkdir(folder.c_str(), 0700);
        ::chmod(folder.c_str(), c.mode);
        int error = 0;
        auto made = create_new_user_file(
            folder, [](unsigned) { return std::string("r.pdf"); }, 0, &error);
        EXPECT_EQ(made.has_value(), c.made) << std::oct << c.mode;
        if (!c.made) {
            EXPECT_EQ(error, EPERM) << std::oct << c.mode;
            EXPECT_TRUE(list_dir(folder).empty()) << std::oct << c.mode;
            continue;
        }
        write_file(dir.join("job.pdf"), std::string(200000, 'x'));
        UniqueFd job(::open(dir.join("job.pdf").c_str(), O_RDONLY | O_CLOEXEC));
        ASSERT_TRUE(copy_into(job.get(), made->fd.get()));
        EXPECT_EQ(read_file(made->path), std::string(200000, 'x'));
    }
}

}  // namespace
}  // namespace tarno_vesk::platform
