#include "webview/message_pieces.hpp"

#include <cmath>
#include <cstring>

namespace tarno_vesk {
namespace {

// A UTF-16 unit takes at most three bytes of UTF-8 (a surrogate pair, two units, takes four).
constexpr double UTF8_BYTES_PER_UNIT = 3;
// The engine's strings are shorter than 2^31 units.
constexpr double MAX_UNITS = 2147483647.0;

bool start_text(MessagePieces& pieces, const Piece& piece) {
    drop_pieces(pieces);
    if (!(piece.length >= 1 && piece.length <= MAX_UNITS) ||
        piece.length != std::floor(piece.length)) {
        return false;
    }
    pieces.text =
        platform::LargeBuffer(static_cast<std::size_t>(piece.length * UTF8_BYTES_PER_UNIT));
    if (pieces.text.data() == nullptr) return false;  // no memory for it: the text is lost
    pieces.open = true;
    pieces.address.assign(piece.address);
    pieces.document.assign(piece.document);
    return true;
}

}  // namespace

std::optional<CompleteText> add_piece(MessagePieces& pieces, const Piece& piece) {
    if (piece.kind == PieceKind::whole) {
        // A text of the open text's document comes only after its last piece.
        if (pieces.open && piece.document == pieces.document) drop_pieces(pieces);
        return CompleteText{piece.bytes, piece.address};
    }
    if (piece.kind == PieceKind::first) {
        if (!start_text(pieces, piece)) return std::nullopt;
    } else if (piece.kind != PieceKind::middle && piece.kind != PieceKind::last) {
        return std::nullopt;
    } else if (!pieces.open || piece.document != pieces.document) {
        return std::nullopt;
    }
    if (piece.bytes.size() > pieces.text.capacity() - pieces.size) {
        drop_pieces(pieces);  // longer than its first piece said: not a text of the relay's
        return std::nullopt;
    }
    std::memcpy(pieces.text.data() + pieces.size, piece.bytes.data(), piece.bytes.size());
    pieces.size += piece.bytes.size();
    if (piece.kind != PieceKind::last) return std::nullopt;
    pieces.open = false;
    return CompleteText{std::string_view(pieces.text.data(), pieces.size), pieces.address};
}

void drop_pieces(MessagePieces& pieces) {
    pieces.open = false;
    pieces.address.clear();
    pieces.document.clear();
    pieces.text = {};  // the memory of a long text goes back to the system
    pieces.size = 0;
}

}  // namespace tarno_vesk
