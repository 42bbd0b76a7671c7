#include "shell/turns.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <vector>

namespace tarno_vesk {
namespace {

using namespace std::chrono_literals;

// A clock that moves only when a piece of work says it took time.
struct FakeClock {
    std::chrono::steady_clock::time_point time;
    std::chrono::steady_clock::time_point operator()() const { return time; }
};

// Work of pieces that each take `cost` of the fake clock.
struct Work {
    std::deque<int> left;
    std::vector<int> done;
    std::chrono::microseconds cost;
    FakeClock& clock;

    bool operator()() {
        if (left.empty()) return false;  // a slice may find nothing left
        done.push_back(left.front());
        left.pop_front();
        clock.time += cost;
        return !left.empty();
    }
};

TEST(Slices, TakeWorkInSharesInOrderWithNothingLostOrRepeated) {
    struct Case {
        const char* what;
        int pieces;
        std::chrono::microseconds cost;
        std::vector<int> per_slice;  // pieces each slice takes
    };
    const Case cases[] = {
        {"cheap pieces fill a share", 10, 1000us, {4, 4, 2}},
        {"a piece longer than the share still gets on", 3, 9000us, {1, 1, 1}},
        {"pieces that cost nothing end in one slice", 1000, 0us, {1000}},
        {"work that fits one share", 3, 1000us, {3}},
        {"a share that ends with the work's last piece", 8, 1000us, {4, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeClock clock;
        Work work{{}, {}, c.cost, clock};
        for (int i = 0; i < c.pieces; ++i)
            work.left.push_back(i);
        std::vector<int> per_slice;
        bool more = true;
        while (more) {
            const std::size_t before = work.done.size();
            more = run_slice(work, TURN_SHARE, [&clock] { return clock(); });
            per_slice.push_back(static_cast<int>(work.done.size() - before));
            ASSERT_LE(per_slice.size(), 2000u);
        }
        EXPECT_EQ(per_slice, c.per_slice);
        ASSERT_EQ(work.done.size(), static_cast<std::size_t>(c.pieces));
        for (int i = 0; i < c.pieces; ++i)
            EXPECT_EQ(work.done[i], i);
    }
}

// A slice that finds the work gone (taken by another path, such as the end of the program)
// does nothing and leaves nothing for later.
TEST(Slices, FindingNothingLeftEndsTheSlices) {
    FakeClock clock;
    Work work{{}, {}, 1000us, clock};
    EXPECT_FALSE(run_slice(work, TURN_SHARE, [&clock] { return clock(); }));
    EXPECT_TRUE(work.done.empty());
}

}  // namespace
}  // namespace tarno_vesk
