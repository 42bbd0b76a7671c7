#include "page/shown_address.hpp"

#include <gtest/gtest.h>

namespace tarno_vesk {
namespace {

// Characters, not bytes, and never half of one: Persian letters take two bytes, an emoji four.
TEST(ShownAddress, TheFirstCharactersAndAnEllipsis) {
    EXPECT_EQ(shown_address("https://shop.example/"), "https://shop.example/");
    EXPECT_EQ(shown_address(""), "");
    EXPECT_EQ(shown_address("abcdef", 3), "abc\u2026");
    EXPECT_EQ(shown_address("abc", 3), "abc");
    EXPECT_EQ(shown_address("\u0641\u0631\u0648\u0634", 2), "\u0641\u0631\u2026");
    EXPECT_EQ(shown_address("a\U0001F339b", 2), "a\U0001F339\u2026");

    const std::string exactly(MAX_SHOWN_ADDRESS_CHARACTERS, 'a');
    EXPECT_EQ(shown_address(exactly), exactly);
    std::string persian;
    for (std::size_t i = 0; i < 100000; ++i)
        persian += "\u06AF";  // گ: a megabyte-long address, as a page may store
    const std::string cut = shown_address("https://shop.example/?" + persian);
    EXPECT_EQ(cut, "https://shop.example/?" +
                       persian.substr(0, 2 * (MAX_SHOWN_ADDRESS_CHARACTERS - 22)) + "\u2026");
}

}  // namespace
}  // namespace tarno_vesk
