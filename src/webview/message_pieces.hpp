// Long texts from a page travel in pieces, which are put together here.
//
// The channel's relay posts every text as [document address, text, kind, document, length].
// A short text goes whole; a long one goes as a first piece, middle pieces and a last piece,
// all posted at once from the same document, so nothing of that document can come between
// them. `document` is a random name the relay gives its document, which a page cannot learn
// or choose; `length` (first pieces only) is the whole text's length in UTF-16 units, so the
// text's memory is set aside once. A text whose document went away before its last piece
// (a new document, a web process that died) is dropped whole; pieces of a document other
// than the open text's are late pieces of one that went away, and are ignored.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.hpp"

namespace tarno_vesk {

enum class PieceKind { whole = 0, first = 1, middle = 2, last = 3 };

struct Piece {
    PieceKind kind = PieceKind::whole;
    std::string_view address;   // of the document that posted it
    std::string_view document;  // the relay's name for that document
    double length = 0;          // first pieces: of the whole text, in UTF-16 units
    std::string_view bytes;     // the piece, in UTF-8
};

struct MessagePieces {
    bool open = false;           // a first piece came and its last has not
    std::string address;         // of the document that posted the open text
    std::string document;        // the relay's name for that document
    platform::LargeBuffer text;  // what has arrived of it, in `size` bytes
    std::size_t size = 0;
};

// A complete text and the address of the document that posted it, valid until the next call.
struct CompleteText {
    std::string_view text;
    std::string_view address;
};

// Takes one piece; returns the text it completes: a whole piece at once, a last piece with
// the pieces before it.
std::optional<CompleteText> add_piece(MessagePieces& pieces, const Piece& piece);

// Forgets a text that has not been completed: its document went away.
void drop_pieces(MessagePieces& pieces);

}  // namespace tarno_vesk
