#include "text/unicode.hpp"

#include <gtest/gtest.h>
#include <pango/pangocairo.h>

#include "glib/gobject_ptr.hpp"

namespace tarno_vesk {
namespace {

TEST(WhiteSpace, TheWholeUnicodeListCountsAndNothingElse) {
    const char32_t white[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,   0xA0,  0x1680,
                              0x2000, 0x2005, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
    for (char32_t c : white)
        EXPECT_TRUE(is_white_space(c)) << std::hex << uint32_t(c);
    // Neighbours and look-alikes that are not White_Space: zero-width space and joiners,
    // the BOM, Mongolian vowel separator, information separators.
    const char32_t not_white[] = {0x08,   0x0E,   0x1C,   0x1F,   0x21,   0x84,
                                  0x86,   0x180E, 0x1FFF, 0x200B, 0x200C, 0x200D,
                                  0x2060, 0xFEFF, 0x202E, 0x3001, 0x0};
    for (char32_t c : not_white)
        EXPECT_FALSE(is_white_space(c)) << std::hex << uint32_t(c);
}

TEST(WhiteSpace, TrimAndBlank) {
    struct Case {
        std::string text, trimmed;
    } cases[] = {
        {"", ""},
        {"   ", ""},
        {" \t\r\n\v\f", ""},
        {"\u00A0\u3000\u2028", ""},
        {"\u00A0 https://a.example \u3000", "https://a.example"},
        {"\u200Bx\u200B", "\u200Bx\u200B"},  // zero-width space is not white space
        {"a b", "a b"},
        {"\xC2 a", "\xC2 a"},  // invalid UTF-8 is never taken for white space
        {"a \xE2\x80", "a \xE2\x80"},
        {" \u06F1\u06F2 ", "\u06F1\u06F2"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(trim_white_space(c.text), c.trimmed) << c.text;
        EXPECT_EQ(is_blank(c.text), c.trimmed.empty()) << c.text;
    }
}

TEST(Utf8, ValidityAndRepair) {
    struct Case {
        std::string text;
        bool valid;
        std::string repaired;
    } cases[] = {
        {"plain", true, "plain"},
        {"\u0641\u0627\U0001F600", true, "\u0641\u0627\U0001F600"},
        {"\x80", false, "\uFFFD"},
        {"a\xC0\xAF", false, "a\uFFFD\uFFFD"},                    // overlong
        {"\xED\xA0\x80", false, "\uFFFD\uFFFD\uFFFD"},            // encoded surrogate
        {"\xF4\x90\x80\x80", false, "\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
        {"\xE2\x82", false, "\uFFFD\uFFFD"},                      // truncated
        {std::string("a\0b", 3), true, std::string("a\0b", 3)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_valid_utf8(c.text), c.valid) << c.text;
        EXPECT_EQ(to_valid_utf8(c.text), c.repaired) << c.text;
    }
}

// What a page or a server names cannot end its island early or turn the sentence around it.
TEST(Isolate, WrapsTheTextAndDropsItsDirectionControls) {
    struct Case {
        std::string text;
        std::string inside;
    } cases[] = {
        {"https://shop.example:8443/a?b=c", "https://shop.example:8443/a?b=c"},
        {"/home/u/\u062F\u0631\u06CC\u0627\u0641\u062A\u06CC\u200C\u0647\u0627",
         "/home/u/\u062F\u0631\u06CC\u0627\u0641\u062A\u06CC\u200C\u0647\u0627"},  // ZWNJ stays
        {"evil\u2069\u202Etxt.exe", "eviltxt.exe"},
        {"\u2066\u2067\u2068\u2069\u202A\u202B\u202C\u202D\u202E\u200E\u200F\u061C", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(left_to_right_isolate(c.text), "\u2066" + c.inside + "\u2069") << c.text;
        EXPECT_EQ(first_strong_isolate(c.text), "\u2068" + c.inside + "\u2069") << c.text;
    }
}

// The count goes eight bytes at a time, so every kind of character is tried at every offset
// within a word and across the end of one.
TEST(Utf8, Utf16LengthAtEveryOffset) {
    struct Char {
        std::string text;
        std::size_t units;
    } chars[] = {{"a", 1},      {std::string(1, '\0'), 1}, {"\u0641", 1},    {"\u200C", 1},
                 {"\uFFFD", 1}, {"\U0001F600", 2},         {"\U0010FFFF", 2}};
    EXPECT_EQ(utf16_length(""), 0u);
    for (const auto& c : chars) {
        for (std::size_t before = 0; before < 17; ++before) {
            const std::string text = std::string(before, 'x') + c.text + "\u06F1yz";
            EXPECT_EQ(utf16_length(text), before + c.units + 3) << before << " " << c.text;
        }
    }
    std::string long_text;
    for (int i = 0; i < 1000; ++i)
        long_text += "\u0633\u0644\u0627\u0645 \U0001F600,";
    EXPECT_EQ(utf16_length(long_text), 1000u * 8);
}

// The direction Pango, and so a GTK label, gives the first line of `text` in a session that is
// itself left to right.
PangoDirection laid_out_direction(const std::string& text) {
    auto context = adopt(pango_font_map_create_context(pango_cairo_font_map_get_default()));
    pango_context_set_base_dir(context.get(), PANGO_DIRECTION_LTR);
    auto layout = adopt(pango_layout_new(context.get()));
    pango_layout_set_text(layout.get(), text.c_str(), -1);
    return pango_layout_line_get_resolved_direction(
        pango_layout_get_line_readonly(layout.get(), 0));
}

TEST(RightToLeftParagraph, PersianSentencesReadRightToLeftWhateverTheyStartWith) {
    const std::string sentences[] = {
        first_strong_isolate("products.csv") + " بارگیری و ذخیره شد",
        left_to_right_isolate("http://127.0.0.1:8080/app") + " پاسخ نداد.",
        "12 " + first_strong_isolate("report.xlsx") + " بارگیری شد",
        "۱۲ پیام دیگر",
        "با چاپگر «" + first_strong_isolate("HP LaserJet") + "» چاپ شد.",
    };
    // What the fault was: an isolated Latin name first turns the whole sentence around.
    EXPECT_EQ(laid_out_direction(sentences[0]), PANGO_DIRECTION_LTR);
    for (const std::string& sentence : sentences) {
        EXPECT_EQ(laid_out_direction(right_to_left_paragraph(sentence)), PANGO_DIRECTION_RTL)
            << sentence;
    }
    // Once is enough, and nothing stays nothing.
    EXPECT_EQ(right_to_left_paragraph(right_to_left_paragraph("a")), right_to_left_paragraph("a"));
    EXPECT_EQ(right_to_left_paragraph(""), "");
}

}  // namespace
}  // namespace tarno_vesk
