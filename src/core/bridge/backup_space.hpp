// Room on a disk for backups: whether one fits before it is written, and whether a disk has
// grown short of room after one was. Pure rules over byte counts; the counts come from
// platform::disk_space.
#pragma once

#include <cstdint>
#include <optional>

namespace tarno_vesk {

// Room every file system needs to keep working (its own records, the other programs'
// files): a backup is never written into it. The larger of 16 MiB and 1% of the disk.
std::uint64_t spare_room(std::uint64_t total);

// A backup that does not fit: it needs `needed` (its size and the spare room) where the disk
// has `free`.
struct NoRoom {
    std::uint64_t needed = 0;
    std::uint64_t free = 0;

    bool operator==(const NoRoom&) const = default;
};

// Whether a file of `size` fits on a disk with `free` of `total` left; what is missing when not.
std::optional<NoRoom> no_room_for(std::uint64_t size, std::uint64_t free, std::uint64_t total);

// Below this much free room, or this share of the disk, the user hears that it runs short.
inline constexpr std::uint64_t LOW_ROOM_BYTES = std::uint64_t{1} << 30;
inline constexpr unsigned LOW_ROOM_PERCENT = 5;

// A disk that has grown short of room: `free` left of `total`.
struct LowRoom {
    std::uint64_t free = 0;
    std::uint64_t total = 0;

    bool operator==(const LowRoom&) const = default;
};

// Whether a disk with `free` of `total` left runs short of room.
std::optional<LowRoom> low_room(std::uint64_t free, std::uint64_t total);

}  // namespace tarno_vesk
