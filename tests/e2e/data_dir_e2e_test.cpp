// The data directory holds the shop's web session: no other user of the machine may read it or
// keep its owner from starting, and a place that cannot hold it ends the start in words.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "e2e/support/e2e_support.hpp"
#include "settings/config.hpp"
#include "shell_fixture.hpp"

namespace tarno_vesk::e2e {
namespace {

namespace fs = std::filesystem;

mode_t mode_of(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 07777;
}

mode_t umask_of_this_process() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// Waits for the program's window to close and for the engine's processes to have gone with it,
// so that everything they write is on disk.
void close_and_wait(Process& shell, XDisplay* x) {
    auto window = find_window_by_pid(x, shell.pid());
    ASSERT_TRUE(window);
    send_close_request(x, *window);
    auto status = shell.wait_for_exit();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    std::this_thread::sleep_for(std::chrono::seconds(1));
}

// Cookies, local storage and IndexedDB of a shop's session, a backup and the settings: every
// folder of the data directory and above it that the program made is 0700, every file in it is
// the user's alone, the engine's own included. Programs it starts get the user's own umask.
TEST_F(ShellE2e, WhatTheProgramKeepsIsTheUsersAlone) {
    std::ofstream(tmp.path() / "bin" / "xdg-open")
        << "#!/bin/sh\numask > \"" + (tmp.path() / "umask.log").string() + "\"\n";
    const fs::path share = tmp.path() / "share";  // XDG_DATA_HOME, missing: made by the program
    const fs::path data = share / "quillmere" / "TarnoVesk" / "data";
    auto shell = start(pages.url("private.html"), {{"TARNO_VESK_DATA_DIR", std::nullopt}});
    ASSERT_TRUE(wait_until([&] { return load_config(data).backups.size() == 1; }));
    ASSERT_TRUE(wait_until([&] { return fs::exists(tmp.path() / "umask.log"); }));
    close_and_wait(*shell, x);

    int files = 0;
    bool cookies = false, local_storage = false, indexed_db = false;
    EXPECT_EQ(mode_of(share), 0700u);
    for (auto it = fs::recursive_directory_iterator(share);
         it != fs::recursive_directory_iterator(); ++it) {
        const fs::path& path = it->path();
        const std::string text = path.string();
        if (it->is_symlink()) continue;
        if (it->is_directory()) {
            EXPECT_EQ(mode_of(path), 0700u) << text;
        } else {
            ++files;
            EXPECT_EQ(mode_of(path) & 0077, 0u) << text;
        }
        cookies = cookies || path.filename() == "cookies.sqlite";
        local_storage = local_storage || text.find("localstorage") != std::string::npos ||
                        text.find("LocalStorage") != std::string::npos;
        indexed_db = indexed_db || text.find("indexeddb") != std::string::npos ||
                     text.find("IndexedDB") != std::string::npos;
    }
    EXPECT_TRUE(cookies && local_storage && indexed_db)
        << "the engine kept its data elsewhere: cookies " << cookies << ", local storage "
        << local_storage << ", IndexedDB " << indexed_db;
    EXPECT_GT(files, 4);
    char user_umask[8];
    std::snprintf(user_umask, sizeof user_umask, "%04o\n", umask_of_this_process());
    EXPECT_EQ(read_text_file(tmp.path() / "umask.log"), user_umask);
}

// Where an earlier version left the data directory open to all, a program of another user may
// have opened the lock file and taken the name later starts look for. The owner's start
// opens its window all the same, says so, and makes the folder private.
TEST_F(ShellE2e, AnotherUsersHoldOnTheDataDirectoryNeverKeepsTheOwnerFromStarting) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a program as another user";
    auto setpriv = find_in_path("setpriv");
    if (!setpriv) GTEST_SKIP() << "setpriv is not installed";
    // The other user reaches the data directory only by its name, as in a home folder.
    fs::permissions(tmp.path(),
                    fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    const fs::path holder = tmp.path() / "bin" / "instance_holder";
    fs::copy_file(INSTANCE_HOLDER, holder);
    const fs::path profile = data_dir() / "webview2";
    const fs::path lock = profile / "instance.lock";
    fs::create_directories(profile);

    for (const std::string hold : {"lock-and-name", "lock"}) {
        SCOPED_TRACE(hold);
        // As an earlier version left them.
        fs::permissions(data_dir(), fs::perms(0755));
        fs::permissions(profile, fs::perms(0755));
        std::ofstream{lock};
        fs::permissions(lock, fs::perms(0644));
        Process other({setpriv->string(), "--reuid=65534", "--regid=65534", "--clear-groups",
                       holder.string(), data_dir().string(), lock.string(), hold},
                      {}, tmp.path(), "holder-" + hold);
        ASSERT_TRUE(wait_until([&] { return other.read_stdout() == "held\n"; }))
            << other.read_stderr();

        auto shell = start(pages.url("save.html") + "?" + hold);
        EXPECT_TRUE(find_window_by_pid(x, shell->pid()));
        EXPECT_TRUE(wait_for_backup(hold));
        EXPECT_NE(shell->read_stderr().find("warning: a program of another user holds"),
                  std::string::npos)
            << shell->read_stderr();
        EXPECT_EQ(mode_of(data_dir()), 0700u);
        EXPECT_EQ(mode_of(lock), 0600u);
        close_and_wait(*shell, x);
    }
}

// A data directory that cannot be made or used ends the start at once, before the engine, with
// the folder and the reason on standard error and status 1; nothing is written anywhere.
TEST_F(ShellE2e, BadPlacesForTheDataEndTheStartInWords) {
    std::ofstream(tmp.path() / "a-file") << "not a folder";
    fs::create_directories(tmp.path() / "profile-is-a-file");
    std::ofstream(tmp.path() / "profile-is-a-file" / "webview2") << "not a folder";
    struct Case {
        EnvChanges env;
        std::string message;
    } cases[] = {
        {{{"TARNO_VESK_DATA_DIR", "/dev/null"}},
         "cannot use the data directory /dev/null: it is not a folder"},
        {{{"TARNO_VESK_DATA_DIR", std::nullopt},
          {"XDG_DATA_HOME", (tmp.path() / "a-file").string()}},
         "cannot use the data directory " + (tmp.path() / "a-file").string() +
             "/quillmere/TarnoVesk/data: a part of its path is not a folder"},
        {{{"TARNO_VESK_DATA_DIR", (tmp.path() / "profile-is-a-file").string()}},
         "cannot use the browser profile folder " +
             (tmp.path() / "profile-is-a-file" / "webview2").string() + ": it is not a folder"},
    };
    std::vector<Case> all(std::begin(cases), std::end(cases));
    if (::geteuid() == 0) {
        // A folder another user made for all, with a link planted where a file goes.
        const fs::path theirs = tmp.path() / "theirs";
        fs::create_directories(theirs);
        fs::permissions(theirs, fs::perms::all);
        fs::create_symlink(tmp.path() / "a-file", theirs / "config.json.tmp");
        ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
        all.push_back(
            {{{"TARNO_VESK_DATA_DIR", theirs.string()}},
             "cannot use the data directory " + theirs.string() + ": it belongs to another user"});
    }
    for (const Case& c : all) {
        SCOPED_TRACE(c.message);
        auto shell = start(pages.url("save.html") + "?never", c.env);
        auto status = shell->wait_for_exit();
        ASSERT_TRUE(status) << "still running";
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << *status;
        EXPECT_EQ(shell->read_stderr(), c.message + "\n");
    }
    EXPECT_EQ(read_text_file(tmp.path() / "a-file"), "not a folder");
    EXPECT_FALSE(fs::exists(data_dir()));
}

}  // namespace
}  // namespace tarno_vesk::e2e
