/*
 * Tests the platform helpers: reading environment variables, making folders, replacing and reading
 * files, formatting local time, searching a program list, moving a file under a free numbered
 * name, private scratch folders, user file modes, folder write checks, render node and driver
 * detection, and turning errno values into user-facing write problems. Each test works in its own
 * TempDir, and most file checks look only at results on disk. Tests that change TZ or the umask
 * put the old value back, or make the change in a child process, so later tests see the process as
 * it was.
 */
#include "platform/clock.hpp"
#include "platform/environment.hpp"
#include "platform/files.hpp"
#include "platform/gpu.hpp"
#include "platform/private_folder.hpp"
#include "platform/programs.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <set>
#include <thread>
#include <vector>

#include "support/faults.hpp"
#include "support/temp_dir.hpp"

namespace tarno_vesk::platform {
namespace {

using test::exists;
using test::read_file;
using test::TempDir;
using test::write_file;

TEST(ReadEnv, TellsUnsetInvalidAndText) {
    ::unsetenv("TARNO_VESK_TEST_VAR");
    EXPECT_EQ(read_env("TARNO_VESK_TEST_VAR").state, EnvState::unset);
    ::setenv("TARNO_VESK_TEST_VAR", "", 1);
    // An empty value still counts as set text, so it is not the same as unset.
    EXPECT_EQ(read_env("TARNO_VESK_TEST_VAR").state, EnvState::text);
    ::setenv("TARNO_VESK_TEST_VAR", "\u0641 x", 1);
    EXPECT_EQ(read_env("TARNO_VESK_TEST_VAR").text, "\u0641 x");
    ::setenv("TARNO_VESK_TEST_VAR", "\xed\xa0\x80", 1);  // an encoded lone surrogate
    EXPECT_EQ(read_env("TARNO_VESK_TEST_VAR").state, EnvState::not_unicode);
    ::unsetenv("TARNO_VESK_TEST_VAR");
}

TEST(CreateDirAll, MakesEveryMissingParent) {
    TempDir dir;
    // The path has a space and a non-ASCII letter, and several missing levels are made in one
    // call.
    EXPECT_TRUE(create_dir_all(dir.join("a/b c/\u0641/d")));
    EXPECT_TRUE(create_dir_all(dir.join("a/b c/\u0641/d/")));  // existing: no error
    write_file(dir.join("file"), "");
    // A file standing where a folder should be fails, whether it is the target itself or a parent
    // of the target.
    EXPECT_FALSE(create_dir_all(dir.join("file")));
    EXPECT_FALSE(create_dir_all(dir.join("file/sub")));
    EXPECT_FALSE(create_dir_all(""));
}

TEST(Files, ReadAndReplace) {
    TempDir dir;
    // The length argument keeps the NUL and the 0xff byte; from a plain literal the string would
    // stop at the NUL. replace_file must write these bytes as they are.
    const std::string data("a\0b\xff", 4);
    ASSERT_TRUE(replace_file(dir.join("f"), data));
    EXPECT_EQ(read_whole_file(dir.join("f")), data);
    ASSERT_TRUE(replace_file(dir.join("f"), "new"));
    EXPECT_EQ(read_whole_file(dir.join("f")), "new");
    // Only "f" is left after two replacements, so no temporary file stays behind after a success.
    EXPECT_EQ(test::list_dir(dir.path()), std::vector<std::string>{"f"});
    EXPECT_FALSE(read_whole_file(dir.join("missing")));
    int error = 0;
    EXPECT_FALSE(replace_file(dir.join("missing/f"), "x", &error));
    EXPECT_EQ(error, ENOENT);

    // A replacement that cannot be written, or cannot take the old file's place, leaves the old
    // file and no temporary one.
    {
        // The braces keep the size limit of 2 to this call alone. The five bytes of "newer" then
        // fail with EFBIG, and that error is checked after the block.
        test::FileSizeLimit full(2);
        EXPECT_FALSE(replace_file(dir.join("f"), "newer", &error));
    }
    EXPECT_EQ(error, EFBIG);
    EXPECT_EQ(read_whole_file(dir.join("f")), "new");
    ASSERT_TRUE(create_dir_all(dir.join("folder/inside")));
    // A folder at the target name cannot be replaced. Its contents survive, and the listing below
    // shows that no temporary file was left.
    EXPECT_FALSE(replace_file(dir.join("folder"), "x"));
    EXPECT_TRUE(exists(dir.join("folder/inside")));
    EXPECT_EQ(test::list_dir(dir.path()), (std::vector<std::string>{"f", "folder"}));
}

TEST(LocalTime, FormatsTheTimeGivenInTheLocalZone) {
    // TZ is process-wide, so it is saved here and put back at the end, and tzset is called again
    // after both changes.
    const char* was = std::getenv("TZ");
    const std::string kept = was ? was : "";
    ::setenv("TZ", "<+0330>-3:30", 1);  // Tehran's offset, with no daylight saving
    ::tzset();
    // 1735723800 is 2025-01-01 09:30 UTC. The POSIX offset "-3:30" means 3:30 east of UTC, which
    // gives 13:00:00 local time.
    EXPECT_EQ(local_time(1735723800, "%Y%m%d-%H%M%S"), "20250101-130000");
    EXPECT_EQ(local_time(0, "%Y%m%d-%H%M%S"), "19700101-033000");
    if (was) {
        ::setenv("TZ", kept.c_str(), 1);
    } else {
        ::unsetenv("TZ");
    }
    ::tzset();
}

TEST(FindProgram, SearchesAbsoluteEntriesInOrder) {
    TempDir dir;
    for (const char* sub : {"a", "b", "c"})
        ::mkdir(dir.join(sub).c_str(), 0700);
    write_file(dir.join("b/tool"), "");
    write_file(dir.join("c/tool"), "");
    ::chmod(dir.join("c/tool").c_str(), 0755);  // b's copy is not executable
    ::mkdir(dir.join("a/tool").c_str(), 0700);  // nor is a folder
    // The "::" makes an empty entry, which is not absolute and is skipped. a/tool is a folder and
    // b/tool is not executable, so only c/tool qualifies.
    std::string list = dir.join("a") + "::" + dir.join("b") + ":" + dir.join("c");
    EXPECT_EQ(find_program("tool", list), dir.join("c/tool"));
    EXPECT_FALSE(find_program("tool", ""));
    EXPECT_FALSE(find_program("tool", dir.join("a")));
}

// Name 0 is the plain name. For example, 3 gives "report (3).xlsx".
std::string numbered(unsigned n) {
    return n == 0 ? "report.xlsx" : "report (" + std::to_string(n) + ").xlsx";
}

TEST(RenameToFreeName, NeverReplacesAndTakesTheNextNumber) {
    TempDir dir;
    ::mkdir(dir.join("out").c_str(), 0700);
    write_file(dir.join("out/report.xlsx"), "the user's own");
    for (const char* content : {"first", "second"}) {
        write_file(dir.join("in"), content);
        // report.xlsx is taken by the user, so the first move gets "report (1).xlsx" and the
        // second gets "report (2).xlsx". The user's file is never replaced.
        auto placed = rename_to_free_name(dir.join("in"), dir.join("out"), numbered);
        ASSERT_TRUE(placed);
        EXPECT_EQ(read_file(*placed), content);
    }
    EXPECT_EQ(test::list_dir(dir.join("out")),
              (std::vector<std::string>{"report (1).xlsx", "report (2).xlsx", "report.xlsx"}));
    EXPECT_EQ(read_file(dir.join("out/report.xlsx")), "the user's own");
    EXPECT_EQ(read_file(dir.join("out/report (1).xlsx")), "first");

    // Hundreds taken: the next free number still, and a gap among the first ones is filled.
    for (unsigned n = 3; n < 700; ++n)
        write_file(dir.join("out/" + numbered(n)), "");
    // Names 0 through 699 are all taken now, so the next two moves get 700 and 701.
    for (const char* expected : {"report (700).xlsx", "report (701).xlsx"}) {
        write_file(dir.join("in"), "later");
        EXPECT_EQ(rename_to_free_name(dir.join("in"), dir.join("out"), numbered),
                  dir.join("out/") + expected);
    }
    ::unlink(dir.join("out/report (4).xlsx").c_str());
    write_file(dir.join("in"), "gap");
    EXPECT_EQ(rename_to_free_name(dir.join("in"), dir.join("out"), numbered),
              dir.join("out/report (4).xlsx"));

    int error = 0;
    EXPECT_FALSE(rename_to_free_name(dir.join("gone"), dir.join("out"), numbered, &error));
    EXPECT_EQ(error, ENOENT);
    write_file(dir.join("in"), "x");
    // A missing destination folder fails with ENOENT and leaves the source in place.
    EXPECT_FALSE(rename_to_free_name(dir.join("in"), dir.join("missing"), numbered, &error));
    EXPECT_EQ(error, ENOENT);
    EXPECT_TRUE(exists(dir.join("in")));  // left where it was
}

// Sixteen threads move files into the same folder at once. Each thread must get its own name, and
// each file must still hold its own index.
TEST(RenameToFreeName, ChoicesAtOnceNeverTakeTheSameName) {
    TempDir dir;
    ::mkdir(dir.join("out").c_str(), 0700);
    write_file(dir.join("out/report.xlsx"), "the user's own");
    constexpr int COUNT = 16;
    for (int i = 0; i < COUNT; ++i)
        write_file(dir.join("in" + std::to_string(i)), std::to_string(i));
    std::vector<std::optional<std::string>> placed(COUNT);
    std::vector<std::thread> threads;
    for (int i = 0; i < COUNT; ++i) {
        threads.emplace_back([&, i] {
            placed[i] =
                rename_to_free_name(dir.join("in" + std::to_string(i)), dir.join("out"), numbered);
        });
    }
    for (auto& thread : threads)
        thread.join();
    std::set<std::string> names;
    for (int i = 0; i < COUNT; ++i) {
        ASSERT_TRUE(placed[i]);
        names.insert(*placed[i]);
        EXPECT_EQ(read_file(*placed[i]), std::to_string(i));
    }
    EXPECT_EQ(names.size(), size_t(COUNT));
    // Sixteen moved files plus the user's report.xlsx make seventeen entries, so no move replaced
    // another file.
    EXPECT_EQ(test::list_dir(dir.join("out")).size(), size_t(COUNT + 1));
    EXPECT_EQ(read_file(dir.join("out/report.xlsx")), "the user's own");
}

constexpr std::string_view PREFIX = ".partial-";

TEST(PrivateFolder, PrivateWhileHeldAndGoneWithEverythingInItAfterwards) {
    TempDir dir;
    std::string path;
    {
        // The folder is made directly inside dir, with a name that starts with PREFIX and mode
        // 0700.
        auto folder = make_private_folder(dir.path(), PREFIX);
        ASSERT_TRUE(folder);
        path = folder->path;
        EXPECT_TRUE(path.starts_with(dir.join(std::string(PREFIX))));
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        write_file(path + "/data", "half");
        write_file(path + "/data.wkdownload", "half");

        // Held: the clean-up of another run leaves it alone.
        remove_stale_private_folders(dir.path(), PREFIX);
        EXPECT_EQ(read_file(path + "/data"), "half");

        // Moving the handle keeps the path. When the block ends, the folder and the files in it
        // are gone, and dir is empty.
        PrivateFolder moved = std::move(*folder);
        EXPECT_EQ(moved.path, path);
    }
    EXPECT_FALSE(exists(path));
    EXPECT_TRUE(test::list_dir(dir.path()).empty());

    int error = 0;
    // A missing parent folder makes creation fail with ENOENT.
    EXPECT_FALSE(make_private_folder(dir.join("missing"), PREFIX, &error));
    EXPECT_EQ(error, ENOENT);
}

TEST(PrivateFolder, StaleFoldersGoButNothingElse) {
    TempDir dir;
    // Left by a run that died: matching name, nobody holds it.
    ::mkdir(dir.join(".partial-abc123").c_str(), 0700);
    write_file(dir.join(".partial-abc123/data"), "half");
    // Not ours: other names, a file, and a link to a folder the user cares about.
    ::mkdir(dir.join(".partial-toolong").c_str(), 0700);
    write_file(dir.join(".partial-toolong/keep"), "k");
    write_file(dir.join(".partial-file01"), "a file");
    ::mkdir(dir.join("precious").c_str(), 0700);
    write_file(dir.join("precious/keep"), "k");
    // A link with a matching name is left in place and is not followed, so precious/keep survives.
    ASSERT_EQ(::symlink(dir.join("precious").c_str(), dir.join(".partial-link01").c_str()), 0);
    write_file(dir.join("report.xlsx"), "user");

    remove_stale_private_folders(dir.path(), PREFIX);
    EXPECT_EQ(test::list_dir(dir.path()),
              (std::vector<std::string>{".partial-file01", ".partial-link01", ".partial-toolong",
                                        "precious", "report.xlsx"}));
    EXPECT_EQ(read_file(dir.join("precious/keep")), "k");
    EXPECT_EQ(read_file(dir.join(".partial-toolong/keep")), "k");
    remove_stale_private_folders(dir.join("missing"), PREFIX);  // nothing to do, no harm
}

TEST(GiveUserFileMode, TheUsersUmaskAndNeverExecutable) {
    TempDir dir;
    write_file(dir.join("f"), "x");
    ::chmod(dir.join("f").c_str(), 0711);
    const mode_t before = ::umask(022);
    // This runs in a child so that keep_new_files_private does not change the test process's
    // umask. user_umask still reports the 022 that was in force before. Applying it to 0711 gives
    // 0644: the umask removes group and other write, and the execute bits are dropped.
    const int mode = test::run_in_child([&] {
        // What a download gets in the program, whose own umask is private.
        keep_new_files_private();
        if (user_umask() != 022 || !give_user_file_mode(dir.join("f"))) return 1;
        struct stat st {};
        return ::stat(dir.join("f").c_str(), &st) == 0 && (st.st_mode & 07777) == 0644 ? 0 : 2;
    });
    ::umask(before);
    EXPECT_EQ(mode, 0);
    EXPECT_FALSE(give_user_file_mode(dir.join("missing")));
    // A folder is refused rather than given a file mode.
    EXPECT_FALSE(give_user_file_mode(dir.path()));  // folders keep theirs
}

TEST(FolderWriteProblem, SaysWhatStandsInTheWay) {
    TempDir dir;
    // The result is an errno value, with 0 meaning the folder can be written in.
    EXPECT_EQ(folder_write_problem(dir.path()), 0);
    EXPECT_EQ(folder_write_problem(dir.join("missing")), ENOENT);
    write_file(dir.join("file"), "");
    EXPECT_EQ(folder_write_problem(dir.join("file")), ENOTDIR);
    if (::geteuid() != 0) {  // root may write anywhere
        ::mkdir(dir.join("locked").c_str(), 0500);
        EXPECT_EQ(folder_write_problem(dir.join("locked")), EACCES);
    }
}

// A folder laid out like /sys/class/drm with the given render nodes and their drivers (none
// for ""), plus the card entries the kernel lists beside them. As in the kernel's tree, each
// node's device/driver is a relative symlink into the bus's drivers folder.
std::string make_drm_class(const TempDir& dir,
                           const std::vector<std::pair<std::string, std::string>>& nodes) {
    // The card0 entries and the version file are neighbours that render_nodes must skip. The
    // driver links point into a bus folder that is never made here, so the driver name has to come
    // from the link text itself, not from following the link.
    const std::string root = dir.join("drm");
    create_dir_all(root + "/card0/device");
    create_dir_all(root + "/card0-eDP-1");
    write_file(root + "/version", "drm 1.1.0 20060810\n");
    for (const auto& [name, driver] : nodes) {
        create_dir_all(root + "/" + name + "/device");
        if (driver.empty()) continue;
        std::string target = "../../../../bus/pci/drivers/" + driver;
        EXPECT_EQ(::symlink(target.c_str(), (root + "/" + name + "/device/driver").c_str()), 0);
    }
    return root;
}

TEST(RenderNodes, ListsTheNodesInTheKernelsOrderWithTheirDrivers) {
    TempDir dir;
    std::string root =
        make_drm_class(dir, {{"renderD129", "nvidia"}, {"renderD200", ""}, {"renderD128", "i915"}});
    // The nodes are given as 129, 200, 128 and come back sorted by number. The node with no driver
    // link gets an empty driver name.
    EXPECT_EQ(render_nodes(root),
              (std::vector<RenderNode>{
                  {"renderD128", "i915"}, {"renderD129", "nvidia"}, {"renderD200", ""}}));
    EXPECT_TRUE(render_nodes(dir.join("missing")).empty());
}

TEST(RenderNodes, NvidiasProprietaryDriverIsFoundOnTheNodeInUse) {
    struct Case {
        const char* machine;
        std::vector<std::pair<std::string, std::string>> nodes;
        bool prime_offload;
        bool nvidia;
    } cases[] = {
        // Laptops with two GPUs draw with the integrated one, the first node, unless asked.
        {"NVIDIA", {{"renderD128", "nvidia"}}, false, true},
        {"NVIDIA, offload", {{"renderD128", "nvidia"}}, true, true},
        {"Intel", {{"renderD128", "i915"}}, false, false},
        {"Intel, offload", {{"renderD128", "i915"}}, true, false},
        {"nouveau", {{"renderD128", "nouveau"}}, false, false},
        {"Intel+NVIDIA", {{"renderD128", "i915"}, {"renderD129", "nvidia"}}, false, false},
        {"Intel+NVIDIA, offload", {{"renderD128", "i915"}, {"renderD129", "nvidia"}}, true, true},
        {"AMD+NVIDIA", {{"renderD129", "nvidia"}, {"renderD128", "amdgpu"}}, false, false},
        {"AMD+NVIDIA, offload", {{"renderD129", "nvidia"}, {"renderD128", "amdgpu"}}, true, true},
        {"Intel+nouveau, offload",
         {{"renderD128", "i915"}, {"renderD129", "nouveau"}},
         true,
         false},
        {"NVIDIA+Intel", {{"renderD128", "nvidia"}, {"renderD129", "i915"}}, false, true},
        {"no driver bound", {{"renderD128", ""}}, false, false},
        {"no GPU", {}, false, false},
        {"no GPU, offload", {}, true, false},
    };
    for (const auto& c : cases) {
        TempDir dir;
        EXPECT_EQ(nvidia_driver_renders(make_drm_class(dir, c.nodes), c.prime_offload), c.nvidia)
            << c.machine;
    }
    // A missing drm folder means the NVIDIA driver is not rendering.
    EXPECT_FALSE(nvidia_driver_renders("/nonexistent/drm", true));
}

// EDQUOT is reported the same as ENOSPC. EIO, and 0 for no error, both fall through to other.
TEST(WriteProblemOf, PlainWordsForWhatAUserCanMend) {
    struct Case {
        int error;
        WriteProblem problem;
    } cases[] = {
        {ENOSPC, WriteProblem::no_space},
        {EDQUOT, WriteProblem::no_space},
        {EACCES, WriteProblem::no_permission},
        {EPERM, WriteProblem::no_permission},
        {EROFS, WriteProblem::read_only},
        {ENOENT, WriteProblem::folder_missing},
        {ENOTDIR, WriteProblem::not_a_folder},
        {EIO, WriteProblem::other},
        {0, WriteProblem::other},
    };
    for (const auto& c : cases)
        EXPECT_EQ(write_problem_of(c.error), c.problem) << c.error;
}

}  // namespace
}  // namespace tarno_vesk::platform
