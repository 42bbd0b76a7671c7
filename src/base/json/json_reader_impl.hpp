// The body of json::parse; included by json_reader.hpp only.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace tarno_vesk::json::detail {

// These live in json_reader.cpp so the hot loops are compiled once, not per handler.

// How a string is read as to lone surrogates: the rule, and whether it replaced any.
struct SurrogateRule {
    LoneSurrogates lone = LoneSurrogates::refuse;
    bool replaced = false;
};

// Decodes the string whose opening quotation mark is at text[pos - 1] into `out` (replacing
// its content) and moves `pos` past the closing one. False when the string is malformed,
// unterminated or not valid UTF-8, or holds an escape of a lone surrogate that `rule` refuses.
bool read_string(std::string_view text, std::size_t& pos, std::string& out, SurrogateRule& rule);
bool read_string(std::string_view text, std::size_t& pos, StringSink& out, SurrogateRule& rule);

// Standard JSON: lone surrogates refused.
inline bool read_string(std::string_view text, std::size_t& pos, std::string& out) {
    SurrogateRule strict;
    return read_string(text, pos, out, strict);
}

// The same, one byte at a time: what non-x86 builds use, and what the vector path is
// checked against.
bool read_string_portable(std::string_view text, std::size_t& pos, std::string& out,
                          SurrogateRule& rule);
bool read_string_portable(std::string_view text, std::size_t& pos, StringSink& out,
                          SurrogateRule& rule);

// Checks the number at text[pos] and moves `pos` past it. False when it breaks the grammar
// or its value lies beyond the range of a double.
bool read_number(std::string_view text, std::size_t& pos);

// Moves `pos` past the value at text[pos], checking the grammar only: any depth, numbers of
// any size and \u escapes of lone surrogates pass. Raw control characters in strings and
// invalid UTF-8 still fail.
bool skip_value(std::string_view text, std::size_t& pos);

// Whether the handler wants the value after the key it was just given skipped unseen. A
// handler without a skip_value() member sees every value.
template <class Handler>
bool wants_skip(Handler& handler) {
    if constexpr (requires { handler.skip_value(); }) {
        return handler.skip_value();
    } else {
        return false;
    }
}

// What the handler lets the string value that comes next hold of lone surrogates.
template <class Handler>
SurrogateRule surrogate_rule(Handler& handler) {
    if constexpr (requires { handler.lone_surrogates(); }) {
        return {handler.lone_surrogates(), false};
    } else {
        return {};
    }
}

template <class Handler>
bool tell_replaced(Handler& handler, const SurrogateRule& rule) {
    if constexpr (requires { handler.replaced_lone_surrogates(); }) {
        if (rule.replaced) return handler.replaced_lone_surrogates();
    }
    return true;
}

// Reads the string value whose opening quotation mark is at text[pos - 1] and hands it over:
// into the sink the handler names for it, if it has one, else as a std::string.
template <class Handler>
bool read_string_value(std::string_view text, std::size_t& pos, Handler& handler) {
    SurrogateRule rule = surrogate_rule(handler);
    if constexpr (requires { handler.string_sink(); }) {
        if (StringSink* sink = handler.string_sink()) {
            return read_string(text, pos, *sink, rule) && tell_replaced(handler, rule) &&
                   handler.sunk_string();
        }
    }
    std::string value;
    return read_string(text, pos, value, rule) && tell_replaced(handler, rule) &&
           handler.string(std::move(value));
}

// Hands a number over: its text, to a handler that takes it, else only that it came.
template <class Handler>
bool tell_number(Handler& handler, std::string_view text) {
    if constexpr (requires { handler.number(text); }) {
        return handler.number(text);
    } else {
        return handler.number();
    }
}

inline bool is_space(char c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

inline std::size_t skip_space(std::string_view text, std::size_t pos) {
    while (pos < text.size() && is_space(text[pos]))
        ++pos;
    return pos;
}

inline bool read_literal(std::string_view text, std::size_t& pos, std::string_view word) {
    if (text.substr(pos, word.size()) != word) return false;
    pos += word.size();
    return true;
}

// Reads `"name" :` with the white space around it and hands the name over.
template <class Handler>
bool read_key(std::string_view text, std::size_t& pos, Handler& handler) {
    if (pos >= text.size() || text[pos] != '"') return false;
    ++pos;
    std::string name;
    if (!read_string(text, pos, name)) return false;
    if (!handler.key(std::move(name))) return false;
    pos = skip_space(text, pos);
    if (pos >= text.size() || text[pos] != ':') return false;
    pos = skip_space(text, pos + 1);
    return true;
}

}  // namespace tarno_vesk::json::detail

namespace tarno_vesk::json {

// Iterative, so deep input costs a byte of `open` per level rather than a stack frame.
template <class Handler>
bool parse(std::string_view text, Handler& handler, int max_depth) {
    using namespace detail;
    constexpr char OBJECT = '{';
    std::string open;  // the kind of each container still open, innermost last
    std::size_t pos = skip_space(text, 0);
    bool skip = false;  // the value at `pos` is one the handler does not want to see

    for (;;) {
        // A value starts at `pos`.
        if (pos >= text.size()) return false;
        const char c = text[pos];
        if (skip) {
            skip = false;
            if (!skip_value(text, pos)) return false;
        } else if (c == '{' || c == '[') {
            if (static_cast<long long>(open.size()) >= max_depth) return false;
            const bool object = c == '{';
            if (!(object ? handler.begin_object() : handler.begin_array())) return false;
            pos = skip_space(text, pos + 1);
            const char close = object ? '}' : ']';
            if (pos < text.size() && text[pos] == close) {
                if (!(object ? handler.end_object() : handler.end_array())) return false;
                ++pos;
            } else {
                open.push_back(c);
                if (object && !read_key(text, pos, handler)) return false;
                skip = object && wants_skip(handler);
                continue;
            }
        } else if (c == '"') {
            ++pos;
            if (!read_string_value(text, pos, handler)) return false;
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            const std::size_t start = pos;
            if (!read_number(text, pos) || !tell_number(handler, text.substr(start, pos - start)))
                return false;
        } else if (c == 't') {
            if (!read_literal(text, pos, "true") || !handler.boolean(true)) return false;
        } else if (c == 'f') {
            if (!read_literal(text, pos, "false") || !handler.boolean(false)) return false;
        } else if (c == 'n') {
            if (!read_literal(text, pos, "null") || !handler.null()) return false;
        } else {
            return false;
        }

        // A value has ended: close containers until one goes on with another value.
        for (;;) {
            pos = skip_space(text, pos);
            if (open.empty()) return pos == text.size();
            if (pos >= text.size()) return false;
            const bool object = open.back() == OBJECT;
            const char sep = text[pos];
            if (sep == ',') {
                pos = skip_space(text, pos + 1);
                if (object && !read_key(text, pos, handler)) return false;
                skip = object && wants_skip(handler);
                break;
            }
            if (sep != (object ? '}' : ']')) return false;
            if (!(object ? handler.end_object() : handler.end_array())) return false;
            open.pop_back();
            ++pos;
        }
    }
}

}  // namespace tarno_vesk::json
