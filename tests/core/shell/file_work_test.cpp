#include "shell/file_work.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <ctime>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include "bridge/command_handler.hpp"
#include "bridge/pieced_command.hpp"
#include "settings/config.hpp"
#include "support/temp_dir.hpp"

namespace tarno_vesk {
namespace {

using namespace std::chrono_literals;
using test::TempDir;

// The asking thread's side, as the window's main loop does it: woken by the work, it takes
// the replies.
class Asker {
  public:
    Asker() : work([this] { wake(); }) {}

    // Takes replies until `done` holds (true), or for as long as no test needs (false).
    template <class Done>
    bool take_until(Done done) {
        const auto give_up = std::chrono::steady_clock::now() + 60s;
        while (!done()) {
            if (std::chrono::steady_clock::now() > give_up) return false;
            std::unique_lock lock(mutex_);
            woken_.wait_for(lock, 100ms, [this] { return woken; });
            woken = false;
            lock.unlock();
            while (work.take_replies(1000us)) {
            }
        }
        return true;
    }

    bool woken = false;
    FileWork work;  // last: it ends, and calls wake() no more, before the rest goes

  private:
    void wake() {
        std::lock_guard lock(mutex_);
        woken = true;
        woken_.notify_one();
    }
    std::mutex mutex_;
    std::condition_variable woken_;
};

TEST(FileWork, RunsInTheOrderAskedAndRepliesInTheSameOrder) {
    std::vector<int> ran;      // by the worker only
    std::vector<int> replied;  // by the asking thread only
    const std::thread::id asking = std::this_thread::get_id();
    std::atomic<bool> off_the_asking_thread{true};
    {
        Asker asker;
        for (int i = 0; i < 2000; ++i) {
            if (i % 3 == 0) {
                asker.work.post([&, i] {
                    if (std::this_thread::get_id() == asking) off_the_asking_thread = false;
                    ran.push_back(i);
                });
            } else {
                asker.work.post([&, i]() -> FileReply {
                    ran.push_back(i);
                    return [&, i] {
                        EXPECT_EQ(std::this_thread::get_id(), asking);
                        replied.push_back(i);
                    };
                });
            }
        }
        asker.take_until([&] { return replied.size() == 1333; });
        asker.work.wait_until_done();
    }
    EXPECT_TRUE(off_the_asking_thread);
    ASSERT_EQ(ran.size(), 2000u);
    for (int i = 0; i < 2000; ++i)
        EXPECT_EQ(ran[i], i);
    for (std::size_t i = 1; i < replied.size(); ++i)
        EXPECT_LT(replied[i - 1], replied[i]);
}

// Replies are taken a turn at a time: at least one per turn, and the rest later.
TEST(FileWork, RepliesAreTakenInTurns) {
    Asker asker;
    int replied = 0;
    for (int i = 0; i < 5; ++i) {
        asker.work.post([&]() -> FileReply { return [&] { ++replied; }; });
    }
    asker.work.wait_until_done();
    EXPECT_TRUE(asker.work.take_replies(0us));
    EXPECT_EQ(replied, 1);
    EXPECT_FALSE(asker.work.take_replies(1s));
    EXPECT_EQ(replied, 5);
}

// What is asked for is done even when the work ends at once (the program ends); only the
// replies nobody takes any more are dropped.
TEST(FileWork, NothingAskedForIsLostWhenItEnds) {
    TempDir dir;
    int replied = 0;
    {
        FileWork work([] {});
        for (int i = 0; i < 50; ++i) {
            work.post([&, i]() -> FileReply {
                std::this_thread::sleep_for(1ms);
                test::write_file(dir.join("f" + std::to_string(i)), std::to_string(i));
                return [&] { ++replied; };
            });
        }
    }
    EXPECT_EQ(test::list_dir(dir.path()).size(), 50u);
    EXPECT_EQ(test::read_file(dir.join("f49")), "49");
    EXPECT_EQ(replied, 0);
}

// Once it has run out of work, it says how much memory that work held, for the program to
// give back what the allocator keeps.
TEST(FileWork, SaysWhatTheWorkHeldOnceItRunsOut) {
    std::mutex gate;
    std::unique_lock closed(gate);
    std::vector<std::size_t> drained;
    std::mutex seen;
    FileWork work([] {},
                  [&](std::size_t held) {
                      std::lock_guard lock(seen);
                      drained.push_back(held);
                  });
    work.post([&] { std::lock_guard pass(gate); }, 100);
    work.post([] {}, 50);
    closed.unlock();
    work.wait_until_done();
    work.post([] {}, 7);
    work.wait_until_done();
    // Told after the work is done, not necessarily before wait_until_done() returns.
    for (int i = 0; i < 100; ++i) {
        {
            std::lock_guard lock(seen);
            if (drained.size() == 2) break;
        }
        std::this_thread::sleep_for(1ms);
    }
    std::lock_guard lock(seen);
    EXPECT_EQ(drained, (std::vector<std::size_t>{150, 7}));
}

// A reply may hold what cannot be copied; what a job holds goes with it, on the worker.
TEST(FileWork, JobsAndRepliesMayHoldWhatCannotBeCopied) {
    Asker asker;
    std::string got;
    auto text = std::make_unique<std::string>("kept");
    asker.work.post([text = std::move(text), &got]() mutable -> FileReply {
        return [text = std::move(text), &got]() mutable { got = *text; };
    });
    asker.take_until([&] { return !got.empty(); });
    EXPECT_EQ(got, "kept");
}

// The program ends with then(): what it runs comes after every reply of the work asked for
// before, a backup handed over in pieces included, which is then whole in its file and listed;
// work asked for later is not waited for.
TEST(FileWork, ThenComesAfterAllTheWorkBeforeAndItsReplies) {
    TempDir dir;
    const std::string backup(3 << 20, 'b');
    std::vector<std::string> replies;
    std::vector<std::string> at_then;
    std::string file_at_then;
    bool ended = false;
    {
        Asker asker;
        auto command = std::make_shared<PiecedCommand>(dir.path());
        const std::string text = R"({"cmd":"save_backup","json":")" + backup + R"("})";
        for (std::size_t at = 0; at < text.size(); at += 4096) {
            asker.work.post([command, piece = text.substr(at, 4096)] { command->add(piece); });
            if (at % (256 * 4096) == 0) {
                asker.work.post([&, at]() -> FileReply {
                    return [&, at] { replies.push_back(std::to_string(at)); };
                });
            }
        }
        asker.work.post([&, command]() -> FileReply {
            return [&, outcome = command->finish()] {
                replies.push_back("saved");
                if (outcome.saved_backup) file_at_then = outcome.saved_backup->path;
            };
        });
        asker.work.then([&] {
            at_then = replies;
            ended = true;
            if (!file_at_then.empty()) file_at_then = test::read_file(file_at_then);
        });
        asker.work.post([&]() -> FileReply { return [&] { replies.push_back("later"); }; });
        asker.take_until([&] { return ended; });
    }
    ASSERT_FALSE(at_then.empty());
    EXPECT_EQ(at_then.back(), "saved");
    EXPECT_EQ(at_then.size(), replies.size() - (replies.back() == "later" ? 1 : 0));
    EXPECT_EQ(file_at_then, backup);
    EXPECT_EQ(load_config(dir.path()).backups.size(), 1u);
}

// Whoever waits for the work (the session, at logout) hears once that it is busy, however much
// is posted, and once that it is idle, after every reply, work posted by a reply included; the
// next work makes it busy again.
TEST(FileWork, TellsWhenBusyAndWhenIdleAgainAfterAllItsReplies) {
    Asker asker;
    std::vector<std::string> told;
    asker.work.on_busy([&](bool busy) { told.push_back(busy ? "busy" : "idle"); });
    std::mutex gate;
    std::unique_lock closed(gate);
    asker.work.post([&]() -> FileReply {
        std::lock_guard pass(gate);
        return [&] { told.push_back("first"); };
    });
    asker.work.post([&]() -> FileReply {
        return [&] {
            told.push_back("second");
            // Done before this reply returns, after the work had run out: its reply comes after
            // the one that was to tell "idle".
            asker.work.post([&]() -> FileReply { return [&] { told.push_back("third"); }; });
            asker.work.wait_until_done();
        };
    });
    EXPECT_EQ(told, std::vector<std::string>{"busy"});
    closed.unlock();
    const auto has = [&](const char* what) {
        return std::find(told.begin(), told.end(), what) != told.end();
    };
    ASSERT_TRUE(asker.take_until([&] { return has("third") && has("idle"); }));
    EXPECT_EQ(told, (std::vector<std::string>{"busy", "first", "second", "third", "idle"}));

    asker.work.post([] {});
    ASSERT_TRUE(asker.take_until([&] { return told.size() == 7; }));
    EXPECT_EQ(told[5], "busy");
    EXPECT_EQ(told[6], "idle");
}

// Work that is known to be coming (a text the page still hands over) counts as busy while
// nothing of it is queued, until the last one expecting it lets go; whoever starts listening
// while the work is busy hears so at once.
TEST(FileWork, WorkExpectedKeepsItBusyUntilNoMoreIsExpected) {
    Asker asker;
    FileWork::Coming coming = asker.work.expect_more();
    std::vector<std::string> told;
    asker.work.on_busy([&](bool busy) { told.push_back(busy ? "busy" : "idle"); });
    EXPECT_EQ(told, std::vector<std::string>{"busy"});

    asker.work.post([&]() -> FileReply { return [&] { told.push_back("piece"); }; });
    ASSERT_TRUE(asker.take_until([&] { return told.size() == 2; }));
    FileWork::Coming more = asker.work.expect_more();
    coming.reset();
    asker.work.wait_until_done();
    while (asker.work.take_replies(1s)) {
    }
    EXPECT_EQ(told, (std::vector<std::string>{"busy", "piece"}));

    more = FileWork::Coming();
    ASSERT_TRUE(asker.take_until([&] { return told.back() == "idle"; }));
    EXPECT_EQ(told, (std::vector<std::string>{"busy", "piece", "idle"}));
}

// The page's commands carried out by the file work end exactly as carried out in place:
// the same files with the same contents, the same settings, the same outcomes, a second
// backup in the same second included. Both read one clock that stands still, so the names'
// times and their counters are the same however long each run takes.
TEST(FileWork, CommandsEndAsTheyDoInPlace) {
    const platform::Clock clock = [] { return std::time_t{1735723800}; };
    const std::vector<std::string> commands = {
        R"({"cmd":"save_backup","json":"one"})",
        R"({"cmd":"set_server_url","url":" https://shop.example/a "})",
        R"({"cmd":"save_backup","json":"two"})",
        R"({"cmd":"save_backup","json":"three"})",
        R"(not a command)",
        R"({"cmd":"set_server_url","url":"ftp://refused"})",
        R"({"cmd":"save_backup","json":""})",
    };
    TempDir in_place;
    TempDir through_work;
    // Settings that cannot be read are kept aside, in both.
    test::write_file(in_place.join("config.json"), "{\"app_url\":");
    test::write_file(through_work.join("config.json"), "{\"app_url\":");

    std::vector<CommandOutcome> expected;
    for (const auto& text : commands)
        expected.push_back(handle_command_message(in_place.path(), text, clock));

    std::vector<CommandOutcome> outcomes;
    {
        Asker asker;
        for (const auto& text : commands) {
            asker.work.post([&, text]() -> FileReply {
                return [&, outcome = handle_command_message(through_work.path(), text, clock)] {
                    outcomes.push_back(outcome);
                };
            });
        }
        asker.take_until([&] { return outcomes.size() == commands.size(); });
    }

    // Paths name their own folder.
    const auto shape = [](std::string text, const std::string& dir) {
        return std::regex_replace(text, std::regex(dir), "DIR");
    };
    for (std::size_t i = 0; i < commands.size(); ++i) {
        SCOPED_TRACE(commands[i]);
        const CommandOutcome& want = expected[i];
        const CommandOutcome& got = outcomes[i];
        ASSERT_EQ(got.saved_backup.has_value(), want.saved_backup.has_value());
        if (want.saved_backup) {
            EXPECT_EQ(shape(got.saved_backup->path, through_work.path()),
                      shape(want.saved_backup->path, in_place.path()));
        }
        EXPECT_EQ(got.backup_failure.has_value(), want.backup_failure.has_value());
        ASSERT_EQ(got.settings.has_value(), want.settings.has_value());
        if (want.settings) {
            EXPECT_EQ(got.settings->change, want.settings->change);
            EXPECT_EQ(got.settings->update.failed, want.settings->update.failed);
            EXPECT_EQ(shape(got.settings->update.unreadable_kept_as, through_work.path()),
                      shape(want.settings->update.unreadable_kept_as, in_place.path()));
        }
    }
    EXPECT_EQ(shape(test::read_file(through_work.join("config.json")), through_work.path()),
              shape(test::read_file(in_place.join("config.json")), in_place.path()));
    std::vector<std::string> want_files, got_files;
    for (const auto& name : test::list_dir(in_place.join("backups")))
        want_files.push_back(shape(name, "") + "=" +
                             test::read_file(in_place.join("backups/" + name)));
    for (const auto& name : test::list_dir(through_work.join("backups")))
        got_files.push_back(shape(name, "") + "=" +
                            test::read_file(through_work.join("backups/" + name)));
    std::sort(want_files.begin(), want_files.end());
    std::sort(got_files.begin(), got_files.end());
    EXPECT_EQ(got_files, want_files);
}

}  // namespace
}  // namespace tarno_vesk
