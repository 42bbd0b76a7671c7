// Long texts from a page travel in pieces; this keeps track of which text each belongs to.
//
// The channel's relay posts every text as [document address, text, kind, document, length].
// A short text goes whole; a long one goes as a first piece, middle pieces and a last piece,
// all posted at once from the same document, so nothing of that document can come between
// them. `document` is a random name the relay gives its document, which a page cannot learn
// or choose; `length` is the whole text's length in UTF-16 units, which bounds its UTF-8. A
// text whose document went away before its last piece (a new document, a web process that
// died) is dropped whole; pieces of a document other than the open text's are late pieces of
// one that went away, and are ignored.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarno_vesk {

enum class PieceKind { whole = 0, first = 1, middle = 2, last = 3 };

struct Piece {
    PieceKind kind = PieceKind::whole;
    std::string_view address;   // of the document that posted it
    std::string_view document;  // the relay's name for that document
    double length = 0;          // of the whole text, in UTF-16 units
    std::string_view bytes;     // the piece, in UTF-8
};

// What to do with a piece.
enum class PieceStep {
    ignore,  // nothing: out of order, of a document that went away, or longer than it said
    whole,   // a whole text: carry it out
    start,   // the first piece of a long text: start taking it
    add,     // the next piece of the open text
    finish,  // the last piece of the open text, which is then complete
};

struct MessagePieces {
    bool open = false;      // a first piece came and its last has not
    std::string address;    // of the document that posted the open text
    std::string document;   // the relay's name for that document
    std::size_t bytes = 0;  // of the open text so far
    std::size_t limit = 0;  // the most its length allows
};

// Decides what a piece is. Whatever is dropped on the way (a text cut short by a new first
// piece or by a whole text of its document, or one that grew longer than it said) leaves
// `open` false: then the text taken so far is to be forgotten.
PieceStep take_piece(MessagePieces& pieces, const Piece& piece);

// Forgets a text that has not been completed: its document went away.
void drop_pieces(MessagePieces& pieces);

// Texts and pieces that wait for the program's main loop, counted for one document or for all.
struct WaitingCount {
    std::size_t pieces = 0;
    std::size_t units = 0;  // UTF-16 units of their texts
};

// What may wait at once: enough for the application's largest backups in pieces (a backup of
// 512 MiB of Persian text is about 270 million units) and for tens of thousands of short texts
// posted in a row (a waiting text costs the program a few hundred bytes besides its text),
// never so much that a flood of texts runs the program out of memory.
inline constexpr WaitingCount MAX_WAITING_PER_DOCUMENT{std::size_t{1} << 18,
                                                       std::size_t{384} << 20};
inline constexpr WaitingCount MAX_WAITING_IN_ALL{std::size_t{1} << 19, std::size_t{512} << 20};

// Whether a text of `units` may wait beside what waits already of its document and in all.
bool room_to_wait(const WaitingCount& document, const WaitingCount& all, std::size_t units);

}  // namespace tarno_vesk
