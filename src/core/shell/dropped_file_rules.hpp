// What a page may be handed of the files dropped on it, and what the window says of the rest.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarno_vesk {

// What a page may be handed at once: a backup of a shop, not a disk image. Every file of a drop
// is read whole into memory and copied twice more on its way to the page.
inline constexpr std::uint64_t MAX_DROPPED_BYTES = std::uint64_t{64} << 20;

// Whether a file of `size` bytes fits beside the `taken` bytes of the same drop.
bool dropped_file_fits(std::uint64_t taken, std::uint64_t size);

struct RefusedDropWords {
    std::string title;
    std::string text;
};

// The notice for files of a drop that were not handed to the page, named in `names`.
RefusedDropWords refused_drop_words(const std::vector<std::string>& names);

}  // namespace tarno_vesk
