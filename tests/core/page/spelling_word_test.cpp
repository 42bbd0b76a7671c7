#include "page/spelling_word.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tarno_vesk {
namespace {

std::string repeated(const std::string& piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i)
        out += piece;
    return out;
}

TEST(SpellingWord, OnlyOneShortWordIsLearnable) {
    struct Case {
        std::string word;
        bool learnable;
    } cases[] = {
        {"کتابب", true},
        {"می\u200cخواهمم", true},  // the non-joiner inside a Persian word
        {"don't", true},
        {"ت" + repeated("ب", 63), true},  // 64 characters
        {repeated("ب", 65), false},
        {"", false},
        {"دو واژه", false},
        {"واژه\n" + repeated("ب", 200000), false},
        {"کتابب\u00a0", false},  // no-break space
        {"کتابب\u2028", false},  // line separator
        {"کت\tاب", false},
        {"کتا\x01ب", false},        // a control character
        {"\u202eکتابب", false},     // a direction override
        {"کتابب\u200f", false},     // a right-to-left mark
        {"کتا\xffب", false},        // not UTF-8
        {"ab\xed\xa0\x80", false},  // a surrogate
        {"#کتابب", false},          // a comment line in the dictionary
        {"'کتابب'", false},
        {"C++", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(is_learnable_word(c.word), c.learnable) << c.word;
}

TEST(SpellingWord, TheWordIsTheSelectionOrTheOneAtTheCaret) {
    struct Case {
        TextAtCaret at;
        std::optional<std::string> word;
    } cases[] = {
        {{"سلام ", "کتابب", " خوب"}, "کتابب"},
        {{"سلام کتا", "", "بب خوب"}, "کتابب"},
        {{"سلام کتابب", "", ""}, "کتابب"},
        {{"", "", "کتابب، خوب"}, "کتابب"},
        {{"«کتابب", "", "»"}, "کتابب"},
        {{"'don", "", "'t'"}, "don't"},
        {{"می\u200cخوا", "", "همم."}, "می\u200cخواهمم"},
        // What the caret touches only: nothing when it stands between words.
        {{"سلام ", "", " خوب"}, std::nullopt},
        {{"", "", ""}, std::nullopt},
        // A selection is taken as it is, never cut down to a word.
        {{"", "کتابب خوب", ""}, std::nullopt},
        {{"", "کتابب\n", ""}, std::nullopt},
        // A word cut off where the text handed over ends is longer than any kept.
        {{repeated("ب", 60), "", repeated("ب", 60)}, std::nullopt},
        {{repeated("ب", 30), "", repeated("ب", 34)}, repeated("ب", 64)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(word_to_learn(c.at), c.word)
            << c.at.before << "|" << c.at.selected << "|" << c.at.after;
    }
}

}  // namespace
}  // namespace tarno_vesk
