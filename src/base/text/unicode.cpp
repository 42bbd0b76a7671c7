/*
 * Checks, repairs, trims and measures UTF-8, and wraps text in bidirectional marks for
 * right-to-left sentences. Trimming, validation and repair all read characters through decode_at,
 * so they agree on what counts as well-formed. Trimming scans forward with decode_at and backward
 * with last_char_start, stopping at the first invalid byte on either side.
 */
#include "text/unicode.hpp"

#include <cstdint>
#include <cstring>

namespace tarno_vesk {
namespace {

// Decodes the well-formed UTF-8 sequence at text[i], or returns false.
bool decode_at(std::string_view text, size_t i, char32_t& c, size_t& length) {
    auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char b0 = byte(i);
    if (b0 < 0x80) {
        c = b0;
        length = 1;
        return true;
    }
    size_t n;
    char32_t min;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        n = 2, c = b0 & 0x1F, min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        n = 3, c = b0 & 0x0F, min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        n = 4, c = b0 & 0x07, min = 0x10000;
    } else {
        return false;
    }
    // A sequence cut off by the end of the text is invalid; i itself must lie below text.size().
    if (i + n > text.size()) return false;
    for (size_t k = 1; k < n; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return false;
        c = (c << 6) | (byte(i + k) & 0x3F);
    }
    // Rejects overlong forms (E0 80 80 decodes to 0, below 0x800), surrogates such as ED A0 80,
    // and the values above U+10FFFF that an F4 lead allows.
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    length = n;
    return true;
}

// The start of the last character of text[0, end), for trimming from the right.
size_t last_char_start(std::string_view text, size_t end) {
    // Steps back over at most three continuation bytes and never below 0; end must be above 0. A
    // stray run of continuation bytes still yields a start, which the caller rejects because its
    // decoded length does not reach end.
    size_t i = end - 1;
    while (i > 0 && end - i < 4 && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
        --i;
    return i;
}

}  // namespace

bool is_white_space(char32_t c) {
    switch (c) {
        case 0x09:
        case 0x0A:
        case 0x0B:
        case 0x0C:
        case 0x0D:
        case 0x20:
        case 0x85:
        case 0xA0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

std::string_view trim_white_space(std::string_view text) {
    char32_t c;
    size_t length;
    size_t begin = 0;
    while (begin < text.size() && decode_at(text, begin, c, length) && is_white_space(c)) {
        begin += length;
    }
    size_t end = text.size();
    while (end > begin) {
        size_t start = last_char_start(text, end);
        if (!decode_at(text, start, c, length) || start + length != end || !is_white_space(c)) {
            break;
        }
        end = start;
    }
    return text.substr(begin, end - begin);
}

bool is_blank(std::string_view text) {
    return trim_white_space(text).empty();
}

bool is_valid_utf8(std::string_view text) {
    char32_t c;
    size_t length;
    for (size_t i = 0; i < text.size(); i += length) {
        if (!decode_at(text, i, c, length)) return false;
    }
    return true;
}

std::string to_valid_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    char32_t c;
    size_t length;
    for (size_t i = 0; i < text.size(); i += length) {
        if (decode_at(text, i, c, length)) {
            out.append(text.substr(i, length));
        } else {
            // One bad byte gives one U+FFFD and the scan resumes at the next byte, so a three-byte
            // sequence cut after two bytes yields two replacements.
            out += "\xEF\xBF\xBD";
            length = 1;
        }
    }
    return out;
}

namespace {

// Characters that change the direction of the text around them.
constexpr std::string_view DIRECTION_CONTROLS[] = {
    "\u061C", "\u200E", "\u200F", "\u202A", "\u202B", "\u202C",
    "\u202D", "\u202E", "\u2066", "\u2067", "\u2068", "\u2069",
};

std::string isolate(std::string_view open, std::string_view text) {
    std::string out(open);
    // Controls are dropped wherever they appear, U+2069 included, so the text cannot close the
    // isolate before the appended U+2069.
    while (!text.empty()) {
        bool control = false;
        for (std::string_view c : DIRECTION_CONTROLS) {
            if (text.starts_with(c)) {
                text.remove_prefix(c.size());
                control = true;
                break;
            }
        }
        if (!control) {
            out += text.front();
            text.remove_prefix(1);
        }
    }
    return out + "\u2069";
}

}  // namespace

std::string left_to_right_isolate(std::string_view text) {
    return isolate("\u2066", text);
}

std::string first_strong_isolate(std::string_view text) {
    return isolate("\u2068", text);
}

std::string right_to_left_paragraph(std::string_view text) {
    constexpr std::string_view MARK = "\u200F";
    // Empty text stays empty, and text that already opens with the mark is not marked twice.
    if (text.empty() || text.starts_with(MARK)) return std::string(text);
    return std::string(MARK) + std::string(text);
}

std::size_t utf16_length(std::string_view text) {
    // A character is one unit per byte that does not continue a sequence (10xxxxxx), and one
    // more for four-byte sequences (11110xxx). Eight bytes at a time: texts here run to tens
    // of megabytes.
    constexpr std::uint64_t HIGH = 0x8080808080808080ull;
    constexpr std::uint64_t ONES = 0x0101010101010101ull;
    // Moving bit 7 of each byte to bit 0 and multiplying by ONES sums the eight flags into the top
    // byte. Each test reads bits of a single byte, so the byte order of the load does not matter.
    auto count = [](std::uint64_t marks) {  // marks: bit 7 of some bytes
        return static_cast<std::size_t>((((marks >> 7) * ONES) >> 56) & 0xFF);
    };
    std::size_t units = text.size();
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t w;
        std::memcpy(&w, text.data() + i, 8);
        // Bit 7 set with bit 6 clear marks a continuation byte, and bits 7 to 4 all set mark a
        // four-byte lead. So U+1F600, four bytes, gives 4 - 3 + 1 = 2 units.
        units -= count(w & ~(w << 1) & HIGH);
        units += count(w & (w << 1) & (w << 2) & (w << 3) & HIGH);
    }
    for (; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if ((b & 0xC0) == 0x80) --units;
        if (b >= 0xF0) ++units;
    }
    return units;
}

}  // namespace tarno_vesk
