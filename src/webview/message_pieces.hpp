// Long texts from a page travel in pieces, which are put together here.
//
// The channel's relay posts every text as [document address, text, kind]. A short text goes
// whole; a long one goes as a first piece, middle pieces and a last piece, all posted at
// once from the same document, so nothing can come between them. What arrives out of that
// order (a piece without a first, a first before the last of the one before, which only a web
// process that died mid-way leaves) is dropped whole.
#pragma once

#include <string>
#include <string_view>

namespace tarno_vesk {

enum class PieceKind { whole = 0, first = 1, middle = 2, last = 3 };

struct MessagePieces {
    bool open = false;    // a first piece came and its last has not
    std::string address;  // of the document that posted the open text
    std::string text;     // what has arrived of it
};

// Adds one piece of kind first, middle or last. True when it completed a text, which is then
// in `pieces.text` and `pieces.address` until the next call.
bool add_piece(MessagePieces& pieces, PieceKind kind, std::string_view address,
               std::string_view bytes);

// Forgets a text that has not been completed: its document went away.
void drop_pieces(MessagePieces& pieces);

}  // namespace tarno_vesk
