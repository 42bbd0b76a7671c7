/*
 * Decides which word goes into the personal dictionary and whether it may go there, reading UTF-8
 * one glib code point at a time. word_to_learn takes the candidate from the selection, or from the
 * word and apostrophe characters on both sides of the caret with outer apostrophes trimmed. Either
 * way the candidate must pass is_learnable_word.
 */
#include "page/spelling_word.hpp"

#include <glib.h>

#include "text/unicode.hpp"

namespace tarno_vesk {
namespace {

constexpr gunichar ZERO_WIDTH_NON_JOINER = 0x200C;
constexpr gunichar ZERO_WIDTH_JOINER = 0x200D;

bool is_joiner(gunichar c) {
    return c == ZERO_WIDTH_NON_JOINER || c == ZERO_WIDTH_JOINER;
}

bool is_apostrophe(gunichar c) {
    return c == '\'' || c == 0x2019;
}

// A character of a word, apostrophes aside.
bool is_word_character(gunichar c) {
    return g_unichar_isalnum(c) || g_unichar_ismark(c) || is_joiner(c);
}

bool is_word_or_apostrophe(gunichar c) {
    return is_word_character(c) || is_apostrophe(c);
}

// The characters of `text` at its end for which `in_word` holds.
std::string_view word_end(std::string_view text, bool (*in_word)(gunichar)) {
    const char* begin = text.data();
    const char* end = begin + text.size();
    const char* start = end;
    while (start > begin) {
        // g_utf8_find_prev_char returns null when no character starts before `start`, and that
        // ends the scan.
        const char* previous = g_utf8_find_prev_char(begin, start);
        if (previous == nullptr || !in_word(g_utf8_get_char(previous))) break;
        start = previous;
    }
    return {start, static_cast<std::size_t>(end - start)};
}

// The characters of `text` at its start for which `in_word` holds.
std::string_view word_start(std::string_view text, bool (*in_word)(gunichar)) {
    const char* begin = text.data();
    const char* end = begin + text.size();
    const char* stop = begin;
    // g_utf8_get_char does not check its input, so `text` must already be valid UTF-8; both
    // callers make sure of that first.
    while (stop < end && in_word(g_utf8_get_char(stop)))
        stop = g_utf8_next_char(stop);
    return {begin, static_cast<std::size_t>(stop - begin)};
}

// `word` without apostrophes at either end: quotes around a word are no part of it.
std::string_view without_outer_apostrophes(std::string_view word) {
    std::string_view inner = word_start(word, is_apostrophe);
    word.remove_prefix(inner.size());
    inner = word_end(word, is_apostrophe);
    word.remove_suffix(inner.size());
    return word;
}

}  // namespace

bool is_learnable_word(std::string_view word) {
    if (word.empty() || !is_valid_utf8(word)) return false;
    // A word that begins or ends with an apostrophe is refused here, not trimmed, so "'ok'" fails
    // while "don't" passes.
    if (without_outer_apostrophes(word).size() != word.size()) return false;
    std::size_t length = 0;
    for (const char* p = word.data(); p < word.data() + word.size(); p = g_utf8_next_char(p)) {
        // This counts code points, not bytes, so a Persian word of 64 letters in 128 bytes is
        // accepted, and a 65th character refuses it.
        if (++length > MAX_LEARNED_WORD_LENGTH) return false;
        if (!is_word_or_apostrophe(g_utf8_get_char(p))) return false;
    }
    return true;
}

std::optional<std::string> word_to_learn(const TextAtCaret& at) {
    std::string word;
    // The selection is taken as it stands, untrimmed, so a selection holding a space or outer
    // quotes is refused below.
    if (!at.selected.empty()) {
        word = at.selected;
    } else if (is_valid_utf8(at.before) && is_valid_utf8(at.after)) {
        // When the caret touches a word's end and nothing word-like follows, the word comes from
        // `before` alone.
        word = std::string(word_end(at.before, is_word_or_apostrophe)) +
               std::string(word_start(at.after, is_word_or_apostrophe));
        word = std::string(without_outer_apostrophes(word));
    }
    if (!is_learnable_word(word)) return std::nullopt;
    return word;
}

}  // namespace tarno_vesk
