// A strict, single-pass JSON reader (RFC 8259) that reports what it reads to a handler.
//
// It accepts exactly standard JSON in UTF-8: no byte-order mark, white space only as space,
// tab, line feed and carriage return, nothing but white space after the top-level value,
// no raw control characters inside strings, \u escapes of surrogates only as a high one
// directly followed by a low one, and no number whose value lies beyond the range of a
// double (1e400); integers longer than 64 bits are accepted. Objects and arrays nest at most
// `max_depth` levels, the outermost counting as the first.
//
// The handler sees every event in document order. Strings and member names arrive decoded
// (escapes resolved, UTF-8) as rvalues, so a handler can keep a large value without copying.
// Any handler call that returns false ends the parse, which then fails.
//
// A handler may take a string value somewhere else than into memory: when it has a
// string_sink() member that returns a sink before a string value, the decoded text goes to
// the sink and the handler's sunk_string() is called instead of string().
//
// A handler may also take a string value that holds \u escapes of lone surrogates, which a
// browser's JSON.stringify writes for a text cut inside a surrogate pair: when it has a
// lone_surrogates() member that returns LoneSurrogates::replace before a string value, each
// such escape stands for U+FFFD, as the browser itself turns a lone surrogate into text, and
// the handler's replaced_lone_surrogates() is called before string() or sunk_string().
//
//   struct Handler {
//       bool begin_object();  bool end_object();
//       bool begin_array();   bool end_array();
//       bool key(std::string&& name);
//       bool string(std::string&& value);
//       bool number();        // the value is not reported, unless the handler has
//                             // bool number(std::string_view text) instead: its text as it
//                             // stands in the document
//       bool boolean(bool value);
//       bool null();
//   };
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace tarno_vesk::json {

inline constexpr int DEFAULT_MAX_DEPTH = 127;

// What a \u escape of a lone UTF-16 surrogate (a high one not directly followed by an escaped
// low one, or a low one alone) does to a string: it fails it, or it stands for U+FFFD.
enum class LoneSurrogates { refuse, replace };

// Where a decoded string value can go instead of a std::string: a file, say. The text comes
// in pieces of any size; clear() forgets what came so far, for when decoding starts the
// string over from its beginning.
struct StringSink {
    std::function<void()> clear;
    std::function<void(const char* data, std::size_t size)> append;
};

template <class Handler>
bool parse(std::string_view text, Handler& handler, int max_depth = DEFAULT_MAX_DEPTH);

}  // namespace tarno_vesk::json

#include "json/json_reader_impl.hpp"
