// The channel that brings the texts a page posts with window.ipc.postMessage to the program.
//
// Only texts of the application's own documents are taken at all: the document that posted a
// text is judged by what the channel's relay says of it before anything of the text is
// converted or copied. What waits for the main loop is bounded, per document and in all; past
// that bound a text is dropped whole and the page's own call goes on.
#pragma once

#include <webkit/webkit.h>

#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "glib/gobject_ptr.hpp"
#include "page/message_pieces.hpp"
#include "shell/file_work.hpp"

namespace tarno_vesk {

struct Page;

// Called once for each short text a page of the application posts, with the address of the
// document that posted it.
using MessageHandler = std::function<void(std::string_view text, std::string_view address)>;

// A long text (more than a million UTF-16 units), taken piece by piece as it arrives, in
// order. finish() is called once the last piece has come, and only for a text of a page of
// the application; a text that never completes is simply destroyed.
struct LongText {
    std::function<void(std::string_view piece)> add;
    std::function<void()> finish;
};
using LongTextHandler = std::function<LongText()>;

// A text or piece that came in while others were still waiting for their turn.
struct WaitingPiece {
    GObjectPtr<JSCValue> value;
    PieceKind kind = PieceKind::whole;
    std::string document;
    std::size_t units = 0;  // UTF-16 units of its text
};

struct Channel {
    MessageHandler message_handler;
    LongTextHandler long_text_handler;
    MessagePieces pieces;
    std::optional<LongText> long_text;  // takes the open text, when it is the application's
    // Pieces waiting for their turn on the main loop, oldest first, and what they add up to.
    std::deque<WaitingPiece> waiting;
    WaitingCount waiting_in_all;
    std::map<std::string, WaitingCount> waiting_per_document;
    // The document whose long text was dropped for want of room: its later pieces go too.
    std::string refused_document;
    SourceId take_waiting;  // takes waiting pieces, while there are any
    SourceId take_overdue;  // takes a slice of them when take_waiting's turn is late
    gint64 last_slice = 0;  // when the last slice of them began
    // Texts taken at once, as they came, in this turn of the main loop: the engine hands over
    // all that came since the last turn in one go, and past a few milliseconds' worth the rest
    // wait for later turns.
    gint64 turn_start = 0;
    SourceId turn_end;
    // Told of each text or piece of the application that arrives, taken or waiting: the end of
    // the program waits for a text while its pieces keep coming.
    std::function<void()> on_arrival;
    // Held while the page hands something over (a long text open, or pieces waiting for their
    // turn): the file work counts as busy meanwhile, as what comes is work for it.
    FileWork::Coming coming;
};

// The script world of the program's own scripts in the page (the channel's relay, the keys):
// pages and frames have no way into it.
inline constexpr const char* PROGRAM_SCRIPT_WORLD = "tarno-vesk-ipc";

// Registers the channel's handler and scripts in `content`, the page's content manager. False
// when the engine refuses the handler.
bool attach_channel(Page& page, WebKitUserContentManager* content, MessageHandler message_handler,
                    LongTextHandler long_text_handler);

// The page's document has gone (a new one is in place, its web process ended, or the page
// ends): what came from it before is taken now, and a long text it had not finished is
// forgotten, with a line on standard error.
void channel_document_gone(Page& page);

}  // namespace tarno_vesk
