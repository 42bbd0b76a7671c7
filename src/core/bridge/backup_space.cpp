#include "bridge/backup_space.hpp"

#include <algorithm>

namespace tarno_vesk {

std::uint64_t spare_room(std::uint64_t total) {
    return std::max<std::uint64_t>(std::uint64_t{16} << 20, total / 100);
}

std::optional<NoRoom> no_room_for(std::uint64_t size, std::uint64_t free, std::uint64_t total) {
    const std::uint64_t spare = spare_room(total);
    // Saturating: a size near the top of the range never wraps round to a small need.
    const std::uint64_t needed = size > UINT64_MAX - spare ? UINT64_MAX : size + spare;
    if (needed <= free) return std::nullopt;
    return NoRoom{needed, free};
}

std::optional<LowRoom> low_room(std::uint64_t free, std::uint64_t total) {
    // free / total < 5%, without the division's rounding.
    const bool small_share =
        total > 0 && free < total / 100 * LOW_ROOM_PERCENT + total % 100 * LOW_ROOM_PERCENT / 100;
    if (free >= LOW_ROOM_BYTES && !small_share) return std::nullopt;
    return LowRoom{free, total};
}

}  // namespace tarno_vesk
