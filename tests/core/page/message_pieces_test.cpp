/*
 * Drives take_piece and drop_pieces through sequences of pieces. A text split into first, middle
 * and last pieces must come out whole or not at all, in order with whole texts. run mirrors the
 * web view: it keeps the open text itself and acts on the PieceStep that take_piece returns. It
 * reads pieces.open to see whether a whole or ignored piece also ended the open text. A document
 * going away is modelled by drop_pieces plus clearing the local open text.
 */
#include "page/message_pieces.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace tarno_vesk {
namespace {

using namespace std::string_literals;

// One thing that happens to the channel: a piece arrives, or (`drop`) the document of the
// open text goes away.
struct Step {
    // Defaults let gone() build a step that only sets drop.
    PieceKind kind = PieceKind::whole;
    std::string document;
    std::string bytes;
    // The declared length of the whole text, given only on first pieces; middle and last pieces
    // carry 0.
    double length = 0;
    // Every step shares this address, so only the document field tells texts apart.
    std::string address = "https://shop.example/app";
    bool drop = false;
};

Step whole(std::string document, std::string bytes) {
    return {PieceKind::whole, std::move(document), std::move(bytes)};
}
Step first(std::string document, std::string bytes, double length = 100) {
    return {PieceKind::first, std::move(document), std::move(bytes), length};
}
Step middle(std::string document, std::string bytes) {
    return {PieceKind::middle, std::move(document), std::move(bytes)};
}
Step last(std::string document, std::string bytes) {
    return {PieceKind::last, std::move(document), std::move(bytes)};
}
Step gone() {
    Step step;
    step.drop = true;
    return step;
}

// The texts the steps complete, in order, taken as the web view takes them.
std::vector<std::string> run(const std::vector<Step>& steps) {
    MessagePieces pieces;
    std::string open_text;
    std::vector<std::string> texts;
    for (const Step& step : steps) {
        if (step.drop) {
            drop_pieces(pieces);
            open_text.clear();
            continue;
        }
        // Field order follows Piece: kind, address, document, length, bytes.
        const Piece piece{step.kind, step.address, step.document, step.length, step.bytes};
        switch (take_piece(pieces, piece)) {
            case PieceStep::whole:
                // A whole text of the same document ends the open text (pieces.open becomes
                // false); one of another document leaves it open.
                if (!pieces.open) open_text.clear();
                texts.push_back(step.bytes);
                break;
            case PieceStep::start:
                open_text = step.bytes;
                break;
            case PieceStep::add:
                open_text += step.bytes;
                break;
            case PieceStep::finish:
                // The finished text is what was gathered plus the last piece's bytes.
                texts.push_back(open_text + step.bytes);
                open_text.clear();
                break;
            case PieceStep::ignore:
                // An ignored piece may still have ended the open text in pieces, so the local copy
                // is discarded to match.
                if (!pieces.open) open_text.clear();
                break;
        }
    }
    return texts;
}

TEST(MessagePieces, TextsAreWholeOrNotAtAllInTheOrderPosted) {
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<std::string> texts;
    };
    // NaN fails every comparison, so it checks that the length test rejects it rather than letting
    // it through.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The declared length must be a positive whole number below 4294967296. The gathered bytes may
    // be at most three times it. With length 2, "123" plus "456" is 6 bytes and fits. With length
    // 1, "12", "3" and "4" make 4 bytes, over 3, and are dropped.
    const std::vector<Case> cases = {
        {"whole texts pass as they are",
         {whole("a", "x"), whole("a", "nul\0in"s)},
         {"x", "nul\0in"s}},
        {"pieces make one text",
         {first("a", "ab"), middle("a", "\0c"s), last("a", "d")},
         {"ab\0cd"s}},
        {"a first and a last piece", {first("a", "ab", 2), last("a", "cd")}, {"abcd"}},
        {"short and long texts interleave in order",
         {whole("a", "1"), first("a", "2"), last("a", "2"), whole("a", "3"), first("a", "4"),
          middle("a", "4"), last("a", "4")},
         {"1", "22", "3", "444"}},
        {"no first piece: nothing", {middle("a", "x"), last("a", "y")}, {}},
        {"the document went away before the last piece",
         {first("a", "x"), middle("a", "y"), gone(), middle("a", "z"), last("a", "w"),
          whole("b", "next")},
         {"next"}},
        {"late pieces of a document that went away are ignored",
         {first("a", "x"), gone(), first("b", "1"), middle("a", "late"), middle("b", "2"),
          last("a", "late"), last("b", "3")},
         {"123"}},
        {"a late whole text of another document leaves the open text alone",
         {first("b", "1"), whole("a", "late"), last("b", "2")},
         {"late", "12"}},
        {"a whole text of the same document ends an open text",
         {first("a", "1"), whole("a", "2"), last("a", "3")},
         {"2"}},
        {"a new first piece starts over",
         {first("a", "1"), first("a", "2"), last("a", "3")},
         {"23"}},
        {"the same address is not the same document",
         {first("a", "1"), gone(), first("b", "2"), last("a", "x"), last("b", "3")},
         {"23"}},
        {"more bytes than three per unit: dropped",
         {first("a", "12", 1), middle("a", "3"), last("a", "4")},
         {}},
        {"exactly three bytes per unit fit", {first("a", "123", 2), last("a", "456")}, {"123456"}},
        {"no length", {first("a", "x", 0), last("a", "y")}, {}},
        {"a negative length", {first("a", "x", -5), last("a", "y")}, {}},
        {"a length that is not whole", {first("a", "x", 2.5), last("a", "y")}, {}},
        {"a length that is not a number", {first("a", "x", nan), last("a", "y")}, {}},
        {"a length beyond any string", {first("a", "x", 4294967296.0), last("a", "y")}, {}},
        {"an unknown kind", {{static_cast<PieceKind>(7), "a", "x", 10}}, {}},
    };
    // The case name is printed so that a failing sequence can be identified.
    for (const auto& c : cases) {
        EXPECT_EQ(run(c.steps), c.texts) << c.name;
    }
}

// A last piece from another address of the same document still finishes the text, and pieces keeps
// the first piece's address for the answer.
TEST(MessagePieces, AnsweredWithTheAddressOfTheFirstPiece) {
    MessagePieces pieces;
    EXPECT_EQ(take_piece(pieces, {PieceKind::first, "https://shop.example/a", "d", 10, "ab"}),
              PieceStep::start);
    EXPECT_EQ(take_piece(pieces, {PieceKind::last, "https://shop.example/b", "d", 0, "c"}),
              PieceStep::finish);
    EXPECT_EQ(pieces.address, "https://shop.example/a");
}

}  // namespace
}  // namespace tarno_vesk
