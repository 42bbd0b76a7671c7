#include "webview/message_pieces.hpp"

namespace tarno_vesk {

bool add_piece(MessagePieces& pieces, PieceKind kind, std::string_view address,
               std::string_view bytes) {
    if (kind == PieceKind::first) {
        pieces.open = true;
        pieces.address.assign(address);
        pieces.text.assign(bytes);
        return false;
    }
    if (kind != PieceKind::middle && kind != PieceKind::last) return false;
    if (!pieces.open || address != pieces.address) {
        drop_pieces(pieces);
        return false;
    }
    pieces.text.append(bytes);
    if (kind == PieceKind::middle) return false;
    pieces.open = false;
    return true;
}

void drop_pieces(MessagePieces& pieces) {
    pieces.open = false;
    pieces.address.clear();
    std::string().swap(pieces.text);  // the memory of a long text goes too
}

}  // namespace tarno_vesk
