// The word «افزودن به واژه‌نامه» puts in the user's personal dictionary, which
// every program of the user that spell-checks with enchant reads: one word, taken when the menu
// opened.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tarno_vesk {

// The longest word kept, in characters: longer is no word a shop types, but a page's text.
inline constexpr std::size_t MAX_LEARNED_WORD_LENGTH = 64;

// A word the personal dictionary may take: well-formed UTF-8 of 1 to 64 characters, each a
// letter, a mark, a digit or one of the two joiners Persian words are written with (U+200C,
// U+200D), with apostrophes inside it only. So no white space, no control or direction
// character, nothing that would start a comment line ('#'): each line of the dictionary is one
// word, and a word is never more.
bool is_learnable_word(std::string_view word);

// Where the caret was in the text under the pointer when the menu opened: the text just before
// it, what was selected, and the text just after it.
struct TextAtCaret {
    std::string before;
    std::string selected;
    std::string after;
};

// The word to add: the selection when there is one, else the word the caret stands in or
// touches, which is the one the engine offers its suggestions for; nothing when that is no
// learnable word.
std::optional<std::string> word_to_learn(const TextAtCaret& at);

}  // namespace tarno_vesk
