#include "page/message_pieces.hpp"

#include <algorithm>
#include <cmath>

namespace tarno_vesk {
namespace {

// A UTF-16 unit takes at most three bytes of UTF-8 (a surrogate pair, two units, takes four).
constexpr double UTF8_BYTES_PER_UNIT = 3;
// The engine's strings are shorter than 2^31 units.
constexpr double MAX_UNITS = 2147483647.0;

bool fits(MessagePieces& pieces, const Piece& piece) {
    if (piece.bytes.size() > pieces.limit - pieces.bytes) {
        drop_pieces(pieces);  // longer than its length allows: not a text of the relay's
        return false;
    }
    pieces.bytes += piece.bytes.size();
    return true;
}

}  // namespace

PieceStep take_piece(MessagePieces& pieces, const Piece& piece) {
    switch (piece.kind) {
        case PieceKind::whole:
            // A text of the open text's document comes only after its last piece.
            if (pieces.open && piece.document == pieces.document) drop_pieces(pieces);
            return PieceStep::whole;
        case PieceKind::first:
            drop_pieces(pieces);
            if (!(piece.length >= 1 && piece.length <= MAX_UNITS) ||
                piece.length != std::floor(piece.length)) {
                return PieceStep::ignore;
            }
            pieces.open = true;
            pieces.address.assign(piece.address);
            pieces.document.assign(piece.document);
            pieces.limit = static_cast<std::size_t>(piece.length * UTF8_BYTES_PER_UNIT);
            return fits(pieces, piece) ? PieceStep::start : PieceStep::ignore;
        case PieceKind::middle:
        case PieceKind::last:
            if (!pieces.open || piece.document != pieces.document) return PieceStep::ignore;
            if (!fits(pieces, piece)) return PieceStep::ignore;
            if (piece.kind == PieceKind::middle) return PieceStep::add;
            pieces.open = false;
            return PieceStep::finish;
    }
    return PieceStep::ignore;
}

void drop_pieces(MessagePieces& pieces) {
    pieces.open = false;
    pieces.address.clear();
    pieces.document.clear();
    pieces.bytes = 0;
    pieces.limit = 0;
}

bool room_to_wait(const WaitingCount& document, const WaitingCount& all, std::size_t units) {
    auto fits = [units](const WaitingCount& count, const WaitingCount& most) {
        return count.pieces < most.pieces &&
               units <= most.units - std::min(count.units, most.units);
    };
    return fits(document, MAX_WAITING_PER_DOCUMENT) && fits(all, MAX_WAITING_IN_ALL);
}

}  // namespace tarno_vesk
