// Small UTF-8 helpers shared by the start-up rules and the page commands.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarno_vesk {

// True for the characters with the Unicode White_Space property.
bool is_white_space(char32_t c);

// `text` without White_Space characters at either end. Invalid UTF-8 is never trimmed.
std::string_view trim_white_space(std::string_view text);

// Nothing left once White_Space is removed from both ends.
bool is_blank(std::string_view text);

// `text` with each byte that is not part of well-formed UTF-8 replaced by U+FFFD.
std::string to_valid_utf8(std::string_view text);

// How many UTF-16 units the well-formed UTF-8 `text` stands for (two for each character
// beyond U+FFFF).
std::size_t utf16_length(std::string_view text);

// Well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool is_valid_utf8(std::string_view text);

// `text` as an island inside a Persian sentence, so that an address or a path keeps its order:
// between U+2066 (left-to-right isolate) and U+2069, without the direction controls it held, so
// nothing in it can end the island early or turn the sentence around.
std::string left_to_right_isolate(std::string_view text);

// `text` as a paragraph that reads right to left whatever it starts with (a Latin file name, a
// number, an address): after U+200F (right-to-left mark). Pango, and so GTK, give a label the
// direction of its first strong letter and look through isolates for it, so a Persian sentence
// that opens with an isolated Latin name would otherwise read backwards.
std::string right_to_left_paragraph(std::string_view text);

// The same for a name that may be Persian or Latin: between U+2068 (first strong isolate), which
// takes the name's own direction, and U+2069.
std::string first_strong_isolate(std::string_view text);

}  // namespace tarno_vesk
