#include "shell/key_positions.hpp"

#include <string_view>

namespace tarno_vesk {

namespace {

// The three rows of letters, each from its first key code: Q at 24, A at 38, Z at 52.
struct Row {
    unsigned first;
    std::string_view letters;
};
constexpr Row ROWS[] = {{24, "qwertyuiop"}, {38, "asdfghjkl"}, {52, "zxcvbnm"}};

}  // namespace

std::optional<char> latin_letter_at(unsigned key_code) {
    for (const Row& row : ROWS) {
        if (key_code >= row.first && key_code - row.first < row.letters.size()) {
            return row.letters[key_code - row.first];
        }
    }
    return std::nullopt;
}

}  // namespace tarno_vesk
