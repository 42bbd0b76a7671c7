#include "platform/single_instance.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cstring>
#include <future>
#include <vector>

#include "platform/files.hpp"
#include "support/temp_dir.hpp"

namespace tarno_vesk::platform {
namespace {

using namespace std::chrono_literals;
using test::TempDir;

constexpr std::string_view HEADER = "tarno-vesk present 1\n";

TEST(ActivationRequest, TokensTravelIntactOrAsEmpty) {
    const std::string long_token(MAX_TOKEN_SIZE + 1, 'x');
    struct Case {
        Activation sent;
        Activation received;
    } cases[] = {
        {{"", ""}, {"", ""}},
        {{"7d9c2a1e-wayland", "launcher-4242-host_TIME123456"},
         {"7d9c2a1e-wayland", "launcher-4242-host_TIME123456"}},
        {{"with = and spaces", "\u062A\u0627\u0631\u0646\u0648"},
         {"with = and spaces", "\u062A\u0627\u0631\u0646\u0648"}},
        {{std::string(MAX_TOKEN_SIZE, 't'), "id"}, {std::string(MAX_TOKEN_SIZE, 't'), "id"}},
        {{"two\nlines", "id"}, {"", "id"}},
        {{"token", "tab\tinside"}, {"token", ""}},
        {{long_token, "id"}, {"", "id"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decode_activation(encode_activation(c.sent)), c.received)
            << c.sent.activation_token << " / " << c.sent.startup_id;
    }
}

TEST(ActivationRequest, MalformedRequestsAreRefusedUnknownFieldsSkipped) {
    const std::string header(HEADER);
    for (const std::string& bytes : {
             std::string(), std::string("ok\n"),
             header,                                                         // no end
             header + "XDG_ACTIVATION_TOKEN=t\n",                            // no end
             std::string("tarno-vesk present 2\n\n"),                        // another protocol
             header + "no field\n\n",                                        // no '='
             header + "XDG_ACTIVATION_TOKEN=a\rb\n\n",                       // control character
             header + "XDG_ACTIVATION_TOKEN=t\n\nDESKTOP_STARTUP_ID=x\n\n",  // empty line inside
             header + "DESKTOP_STARTUP_ID=" + std::string(MAX_TOKEN_SIZE + 1, 'x') + "\n\n",
             header + "X=" + std::string(5000, 'x') + "\n\n",  // larger than any request
         }) {
        EXPECT_FALSE(decode_activation(bytes)) << bytes;
    }
    EXPECT_EQ(decode_activation(header + "\n"), (Activation{"", ""}));
    EXPECT_EQ(decode_activation(header + "FROM_A_NEWER_PROGRAM=1\nDESKTOP_STARTUP_ID=s\n\n"),
              (Activation{"", "s"}));
}

// Plays the running program: answers up to `count` later starts on `listener` within 10 s and
// returns what they passed on.
std::future<std::vector<Activation>> answer_later_starts(int listener, size_t count) {
    return std::async(std::launch::async, [listener, count] {
        std::vector<Activation> received;
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (received.size() < count && std::chrono::steady_clock::now() < deadline) {
            pollfd pfd{listener, POLLIN, 0};
            if (::poll(&pfd, 1, 100) <= 0) continue;
            if (auto later = accept_later_start(listener)) {
                received.push_back(later->activation);
                confirm_presented(*later);
            }
        }
        return received;
    });
}

struct FileState {
    off_t size;
    timespec modified;
};
FileState state_of(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return {st.st_size, st.st_mtim};
}

class ClaimDataDir : public ::testing::Test {
  protected:
    TempDir dir;
    std::string data = dir.join("data");
    std::string lock = dir.join("data/webview2/instance.lock");

    void SetUp() override { ASSERT_TRUE(create_dir_all(dir.join("data/webview2"))); }

    InstanceClaim claim(const std::string& data_dir, const Activation& activation = {},
                        std::chrono::milliseconds patience = 5s) {
        return claim_data_dir(data_dir, path_for(data_dir), activation, patience, patience);
    }
    std::string path_for(const std::string& data_dir) const {
        return data_dir + "/webview2/instance.lock";
    }
};

TEST_F(ClaimDataDir, LaterStartsOnTheSameFolderHandOverTheirTokens) {
    InstanceClaim first = claim(data);
    ASSERT_EQ(first.role, StartRole::first) << first.error;
    EXPECT_TRUE(first.lock && first.listener) << first.error;
    EXPECT_EQ(first.error, "");
    const FileState lock_before = state_of(lock);

    // The same folder through other paths is the same program.
    ASSERT_EQ(::symlink(data.c_str(), dir.join("link").c_str()), 0);
    const std::string paths[] = {data, data + "/.", dir.join("link"), dir.join("link/webview2/..")};
    auto answered = answer_later_starts(first.listener.get(), std::size(paths));
    for (const std::string& path : paths) {
        InstanceClaim later = claim_data_dir(path, lock, {"token " + path, "id " + path}, 5s, 5s);
        EXPECT_EQ(later.role, StartRole::handed_over) << path << ": " << later.error;
        EXPECT_FALSE(later.lock || later.listener);
    }
    std::vector<Activation> expected;
    for (const std::string& path : paths)
        expected.push_back({"token " + path, "id " + path});
    EXPECT_EQ(answered.get(), expected);

    // A later start writes nothing.
    const FileState lock_after = state_of(lock);
    EXPECT_EQ(lock_after.size, 0);
    EXPECT_EQ(lock_after.modified.tv_sec, lock_before.modified.tv_sec);
    EXPECT_EQ(lock_after.modified.tv_nsec, lock_before.modified.tv_nsec);
}

TEST_F(ClaimDataDir, OtherFoldersAreIndependent) {
    const std::string other = dir.join("other");
    ASSERT_TRUE(create_dir_all(other + "/webview2"));
    InstanceClaim first = claim(data);
    InstanceClaim second = claim(other, {}, 300ms);
    EXPECT_EQ(first.role, StartRole::first);
    EXPECT_EQ(second.role, StartRole::first) << second.error;
    EXPECT_TRUE(second.listener);
}

TEST_F(ClaimDataDir, FolderIsFreeOnceTheProgramEndsOrIsKilled) {
    { InstanceClaim ended = claim(data); }
    EXPECT_EQ(claim(data).role, StartRole::first);

    // A program that is killed never answers; once it is gone the folder is free again.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        InstanceClaim held = claim(data);
        char role = held.role == StartRole::first ? 'f' : 'x';
        if (::write(ready[1], &role, 1) != 1) ::_exit(1);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char role = 0;
    ASSERT_EQ(::read(ready[0], &role, 1), 1);
    ::close(ready[0]);
    EXPECT_EQ(role, 'f');
    InstanceClaim while_held = claim(data, {}, 300ms);
    EXPECT_EQ(while_held.role, StartRole::refused);
    EXPECT_NE(while_held.error.find("does not answer"), std::string::npos) << while_held.error;

    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    InstanceClaim after = claim(data);
    EXPECT_EQ(after.role, StartRole::first) << after.error;
    EXPECT_TRUE(after.listener);
}

// A program holds the lock from the moment it starts, but listens only a moment later, and
// keeps holding it for a moment after it stops answering: a later start waits for either.
TEST_F(ClaimDataDir, WaitsForAProgramThatIsStartingOrEnding) {
    for (bool starting : {true, false}) {
        int held = ::open(lock.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0666);
        ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
        auto later = std::async(std::launch::async, [&] { return claim(data, {"t", "s"}); });
        std::this_thread::sleep_for(300ms);
        std::future<std::vector<Activation>> answered;
        UniqueFd listener;
        if (starting) {
            listener = listen_for_later_starts(*folder_id(data));
            answered = answer_later_starts(listener.get(), 1);
        } else {
            ::close(held);
        }
        InstanceClaim result = later.get();
        if (starting) {
            EXPECT_EQ(result.role, StartRole::handed_over) << result.error;
            EXPECT_EQ(answered.get(), (std::vector<Activation>{{"t", "s"}}));
            ::close(held);
        } else {
            EXPECT_EQ(result.role, StartRole::first) << result.error;
        }
    }
}

// A program that is ending stops answering at once but holds the folder until its work on it
// is done: a later start then waits for its end and starts, instead of handing over to a
// window that is gone or giving up on an answer that never comes.
TEST_F(ClaimDataDir, WaitsForAProgramThatStoppedListeningToEnd) {
    InstanceClaim first = claim(data);
    ASSERT_EQ(first.role, StartRole::first) << first.error;
    stop_listening(first.listener.get());
    // Nobody listens any more: nothing waits for an answer that would never come.
    EXPECT_EQ(hand_over(*folder_id(data), {"t", "s"}, std::chrono::steady_clock::now() + 2s),
              HandOver::no_listener);
    auto later = std::async(std::launch::async, [&] { return claim(data, {"t", "s"}); });
    std::this_thread::sleep_for(300ms);
    first = {};
    InstanceClaim result = later.get();
    EXPECT_EQ(result.role, StartRole::first) << result.error;
    EXPECT_TRUE(result.listener);
}

// An ending program may take long to finish its saves: a later start is told so after a
// moment, to say it to the user and ask again, rather than refused; once it has ended, the
// start is a first one.
TEST_F(ClaimDataDir, AProgramStillEndingIsToldApartAndWaitedFor) {
    InstanceClaim first = claim(data);
    ASSERT_EQ(first.role, StartRole::first) << first.error;
    stop_listening(first.listener.get());
    InstanceClaim later = claim_data_dir(data, lock, {}, 5s, 200ms);
    EXPECT_EQ(later.role, StartRole::ending) << later.error;
    EXPECT_FALSE(later.lock);
    first = {};
    later = claim_data_dir(data, lock, {}, 5s, 200ms);
    EXPECT_EQ(later.role, StartRole::first) << later.error;
}

TEST_F(ClaimDataDir, WithoutALockFileTheStartIsAFirstOneWithAWarning) {
    InstanceClaim unguarded =
        claim_data_dir(data, dir.join("missing/instance.lock"), {}, 300ms, 300ms);
    EXPECT_EQ(unguarded.role, StartRole::first);
    EXPECT_FALSE(unguarded.lock || unguarded.listener);
    EXPECT_NE(unguarded.error.find("second window"), std::string::npos) << unguarded.error;
}

// A program of another user that took the lock (through the file, opened while the folder was
// open to all) and perhaps the socket's name too must not keep the user's own from starting:
// it starts at once, says so, and still listens where the name is free.
TEST_F(ClaimDataDir, AnotherUsersHoldNeverKeepsTheOwnerFromStarting) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a process as another user";
    const FolderId folder = *folder_id(data);
    for (bool name_taken : {true, false}) {
        SCOPED_TRACE(name_taken ? "lock and name taken" : "lock taken");
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            int held = ::open(lock.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
            UniqueFd theirs;
            if (name_taken) theirs = listen_for_later_starts(folder);
            const bool holds = ::flock(held, LOCK_EX | LOCK_NB) == 0 && (theirs || !name_taken);
            const char byte = holds ? 'h' : 'x';
            if (::write(ready[1], &byte, 1) != 1) ::_exit(1);
            ::pause();
            ::_exit(0);
        }
        ::close(ready[1]);
        char byte = 0;
        ASSERT_EQ(::read(ready[0], &byte, 1), 1);
        ::close(ready[0]);
        ASSERT_EQ(byte, 'h');

        const auto start = std::chrono::steady_clock::now();
        InstanceClaim claim = claim_data_dir(data, lock, {}, 5s, 5s);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
        EXPECT_EQ(claim.role, StartRole::first) << claim.error;
        EXPECT_NE(claim.error.find("another user"), std::string::npos) << claim.error;
        EXPECT_NE(claim.error.find("second window"), std::string::npos) << claim.error;
        EXPECT_EQ(bool(claim.listener), !name_taken);

        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
    }
}

// A later start of another user, down to the bytes it sends: whether it is answered.
bool raw_request_answered(const FolderId& folder) {
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const std::string name = later_start_socket_name(folder);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.data(), name.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size());
    const std::string request = encode_activation({"t", "s"});
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::send(fd.get(), request.data(), request.size(), MSG_NOSIGNAL) != ssize_t(request.size())) {
        return false;
    }
    char reply[8];
    return ::read(fd.get(), reply, sizeof reply) > 0;
}

// Only as root can the test run a process of another user.
TEST_F(ClaimDataDir, OnlyProgramsOfTheSameUserTalk) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a process as another user";
    const FolderId folder = *folder_id(data);
    for (bool other_user_listens : {true, false}) {
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        UniqueFd listener;
        if (!other_user_listens) listener = listen_for_later_starts(folder);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
            if (!other_user_listens) ::_exit(raw_request_answered(folder) ? 1 : 0);
            UniqueFd theirs = listen_for_later_starts(folder);
            char byte = theirs ? 'l' : 'x';
            if (::write(ready[1], &byte, 1) != 1) ::_exit(1);
            ::pause();
            ::_exit(0);
        }
        ::close(ready[1]);
        if (other_user_listens) {
            // Our token is not handed to another user's program.
            char byte = 0;
            ASSERT_EQ(::read(ready[0], &byte, 1), 1);
            EXPECT_EQ(byte, 'l');
            EXPECT_EQ(hand_over(folder, {"t", "s"}, std::chrono::steady_clock::now() + 2s),
                      HandOver::foreign_owner);
            ::kill(child, SIGKILL);
        } else {
            // Another user's request is not taken: it is hung up on, unanswered.
            pollfd pfd{listener.get(), POLLIN, 0};
            ASSERT_EQ(::poll(&pfd, 1, 5000), 1);
            EXPECT_FALSE(accept_later_start(listener.get()));
        }
        ::close(ready[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        if (!other_user_listens) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        }
    }
}

}  // namespace
}  // namespace tarno_vesk::platform
