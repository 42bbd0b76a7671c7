#include "shell/key_positions.hpp"

#include <gtest/gtest.h>

namespace tarno_vesk {
namespace {

// Key codes as X11 reports them with the evdev rules (`xkbcomp $DISPLAY -` lists them).
TEST(KeyPositions, LettersOfAUsKeyboardByTheirKeyCodes) {
    const struct {
        unsigned code;
        std::optional<char> letter;
    } cases[] = {
        {24, 'q'},
        {27, 'r'},
        {33, 'p'},
        {38, 'a'},
        {41, 'f'},
        {44, 'j'},
        {46, 'l'},
        {52, 'z'},
        {58, 'm'},
        // Around the rows: digits, brackets, semicolon, comma, space, nothing.
        {10, std::nullopt},
        {23, std::nullopt},
        {34, std::nullopt},
        {47, std::nullopt},
        {59, std::nullopt},
        {65, std::nullopt},
        {0, std::nullopt},
        {~0u, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(latin_letter_at(c.code), c.letter) << c.code;
    }
}

}  // namespace
}  // namespace tarno_vesk
