#include "bridge/backup_space.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

namespace tarno_vesk {
namespace {

constexpr std::uint64_t MiB = std::uint64_t{1} << 20;
constexpr std::uint64_t GiB = std::uint64_t{1} << 30;

TEST(BackupSpace, ABackupFitsOnlyWithTheSpareRoomLeft) {
    struct Case {
        std::uint64_t size, free, total;
        std::optional<NoRoom> expected;
    };
    const Case cases[] = {
        // A small disk keeps 16 MiB to spare, a large one 1% of itself.
        {MiB, 17 * MiB, GiB, std::nullopt},
        {MiB, 17 * MiB - 1, GiB, NoRoom{17 * MiB, 17 * MiB - 1}},
        {0, 15 * MiB, 64 * MiB, NoRoom{16 * MiB, 15 * MiB}},
        {100 * MiB, 200 * MiB, 100 * GiB, NoRoom{100 * MiB + GiB, 200 * MiB}},
        {100 * MiB, 100 * MiB + GiB, 100 * GiB, std::nullopt},
        // A size past any disk never wraps round to a small need.
        {UINT64_MAX - MiB, 100 * GiB, 100 * GiB, NoRoom{UINT64_MAX, 100 * GiB}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << " in " << c.free << " of " << c.total);
        EXPECT_EQ(no_room_for(c.size, c.free, c.total), c.expected);
    }
}

TEST(BackupSpace, ADiskRunsShortBelowOneGibibyteOrFivePercent) {
    struct Case {
        std::uint64_t free, total;
        bool low;
    };
    const Case cases[] = {
        {GiB - 1, 10 * GiB, true},       // under 1 GiB, though more than 5%
        {GiB, 10 * GiB, false},          //
        {5 * GiB, 100 * GiB, false},     // exactly 5%
        {5 * GiB - 1, 100 * GiB, true},  // under 5%, though more than 1 GiB
        {50 * GiB, 100 * GiB, false},   {0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.free << " of " << c.total);
        const auto low = low_room(c.free, c.total);
        EXPECT_EQ(low, c.low ? std::optional(LowRoom{c.free, c.total}) : std::nullopt);
    }
}

}  // namespace
}  // namespace tarno_vesk
