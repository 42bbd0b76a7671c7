#include "webview/channel.hpp"

#include <cstdio>
#include <utility>

#include "shell/app_site.hpp"
#include "shell/turns.hpp"
#include "text/unicode.hpp"
#include "webview/engine_quirks.hpp"
#include "webview/page.hpp"
#include "window/work_priority.hpp"

namespace tarno_vesk {

extern const std::string_view IPC_CHANNEL_SCRIPT;
extern const std::string_view IPC_RELAY_SCRIPT;

namespace {

constexpr const char* MESSAGE_HANDLER_NAME = "ipc";

// The relay's names for documents are short; an address longer than any the program would store
// as a server address belongs to no page of the application.
constexpr std::size_t MAX_DOCUMENT_NAME = 64;
constexpr std::size_t MAX_ADDRESS_UNITS = 64 * 1024;

// The share of a turn of the main loop in which whole texts are taken as they arrive.
constexpr gint64 TURN_US = TURN_SHARE.count();

// What the relay posts: [document address, text, piece kind, document, length]. Read without
// converting the text itself, which may be hundreds of megabytes.
struct Arrival {
    PieceKind kind = PieceKind::whole;
    std::string address;
    std::string document;
    std::size_t units = 0;  // of this text or piece
};

std::optional<std::size_t> string_length(JSCValue* value) {
    if (!jsc_value_is_string(value)) return std::nullopt;
    GObjectPtr<JSCValue> length(jsc_value_object_get_property(value, "length"));
    double units = jsc_value_to_double(length.get());
    if (!(units >= 0)) return std::nullopt;
    return static_cast<std::size_t>(units);
}

std::optional<Arrival> read_arrival(JSCValue* value) {
    if (!jsc_value_is_array(value)) return std::nullopt;
    GObjectPtr<JSCValue> items[5];
    for (guint i = 0; i < 5; ++i)
        items[i].reset(jsc_value_object_get_property_at_index(value, i));
    auto address_units = string_length(items[0].get());
    auto text_units = string_length(items[1].get());
    auto document_units = string_length(items[3].get());
    if (!address_units || !text_units || !document_units || *address_units > MAX_ADDRESS_UNITS ||
        *document_units > MAX_DOCUMENT_NAME || !jsc_value_is_number(items[2].get()) ||
        !jsc_value_is_number(items[4].get())) {
        return std::nullopt;
    }
    int kind = jsc_value_to_int32(items[2].get());
    if (kind < 0 || kind > 3) return std::nullopt;
    GCharPtr address(jsc_value_to_string(items[0].get()));
    GCharPtr document(jsc_value_to_string(items[3].get()));
    if (!address || !document) return std::nullopt;
    return Arrival{static_cast<PieceKind>(kind), address.get(), document.get(), *text_units};
}

// A text reaches the program only when the document that posted it is the application's.
void deliver(Page& page, std::string_view text, std::string_view address) {
    if (!is_application_address(page.navigation.sites, address)) return;
    page.channel.message_handler(text, address);
}

// A long text is carried out once complete, when its document is the application's.
void deliver_long(Page& page) {
    Channel& channel = page.channel;
    std::optional<LongText> text = std::exchange(channel.long_text, std::nullopt);
    if (!text || !is_application_address(page.navigation.sites, channel.pieces.address)) return;
    text->finish();
}

// Forgets a long text cut short: its document went away, or there was no room for it.
void drop_long_text(Channel& channel) {
    drop_pieces(channel.pieces);
    if (!channel.long_text) return;
    channel.long_text.reset();
    // No window may be left to say it in, and the page's own call has long returned.
    std::fprintf(stderr, "a text the page was handing over did not arrive whole and was dropped\n");
}

// Converts and carries out one text or piece, in its turn.
void take_message(Page& page, JSCValue* value) {
    Channel& channel = page.channel;
    GObjectPtr<JSCValue> items[5];
    for (guint i = 0; i < 5; ++i)
        items[i].reset(jsc_value_object_get_property_at_index(value, i));
    GCharPtr address(jsc_value_to_string(items[0].get()));
    GCharPtr document(jsc_value_to_string(items[3].get()));
    GBytesPtr bytes = text_bytes(items[1].get());
    if (!address || !document || !bytes) return;
    gsize size = 0;
    auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
    Piece piece{static_cast<PieceKind>(jsc_value_to_int32(items[2].get())), address.get(),
                document.get(), jsc_value_to_double(items[4].get()),
                std::string_view(data ? data : "", size)};
    switch (take_piece(channel.pieces, piece)) {
        case PieceStep::whole:
            if (!channel.pieces.open) channel.long_text.reset();
            deliver(page, piece.bytes, piece.address);
            return;
        case PieceStep::start:
            // Only the application's texts are taken at all, so no other page's text ever
            // reaches the disk, not even in part.
            channel.long_text.reset();
            if (channel.long_text_handler &&
                is_application_address(page.navigation.sites, piece.address)) {
                channel.long_text = channel.long_text_handler();
            }
            if (channel.long_text) channel.long_text->add(piece.bytes);
            return;
        case PieceStep::add:
            if (channel.long_text) channel.long_text->add(piece.bytes);
            return;
        case PieceStep::finish:
            if (channel.long_text) channel.long_text->add(piece.bytes);
            deliver_long(page);
            return;
        case PieceStep::ignore:
            if (!channel.pieces.open) channel.long_text.reset();
            return;
    }
}

// While a long text is open or pieces wait for their turn, more work for the file work is on
// its way, though none of it can be posted yet: the file work counts as busy meanwhile, so
// that the session waits for it as for the work itself.
void note_what_is_coming(Page& page) {
    Channel& channel = page.channel;
    const bool coming = channel.long_text.has_value() || !channel.waiting.empty();
    if (coming == static_cast<bool>(channel.coming) || page.file_work == nullptr) return;
    channel.coming = coming ? page.file_work->expect_more() : FileWork::Coming();
}

WaitingPiece pop_waiting(Channel& channel) {
    WaitingPiece piece = std::move(channel.waiting.front());
    channel.waiting.pop_front();
    auto counted = channel.waiting_per_document.find(piece.document);
    for (WaitingCount* count : {&channel.waiting_in_all, &counted->second}) {
        count->pieces -= 1;
        count->units -= piece.units;
    }
    if (counted->second.pieces == 0) channel.waiting_per_document.erase(counted);
    return piece;
}

// Waiting pieces a slice at a time, in order, a whole piece at least. True while some are left.
bool take_slice(Page& page) {
    Channel& channel = page.channel;
    channel.last_slice = g_get_monotonic_time();
    const bool more = run_slice(
        [&] {
            // A text refused for want of room may have taken all that waited.
            if (channel.waiting.empty()) return false;
            WaitingPiece piece = pop_waiting(channel);
            take_message(page, piece.value.get());
            return !channel.waiting.empty();
        },
        TURN_SHARE);
    note_what_is_coming(page);
    return more;
}

gboolean take_next_waiting(gpointer data) {
    Page& page = *static_cast<Page*>(data);
    if (take_slice(page)) return G_SOURCE_CONTINUE;
    page.channel.take_waiting.forget();
    page.channel.take_overdue.reset();
    return G_SOURCE_REMOVE;
}

gboolean take_overdue_waiting(gpointer data) {
    Page& page = *static_cast<Page*>(data);
    Channel& channel = page.channel;
    if (g_get_monotonic_time() - channel.last_slice < gint64{SLICE_OVERDUE_MS} * 1000 ||
        take_slice(page)) {
        return G_SOURCE_CONTINUE;
    }
    channel.take_overdue.forget();
    channel.take_waiting.reset();
    return G_SOURCE_REMOVE;
}

gboolean on_turn_end(gpointer data) {
    Channel& channel = static_cast<Page*>(data)->channel;
    channel.turn_end.forget();
    channel.turn_start = 0;
    return G_SOURCE_REMOVE;
}

// Whether a text that has nothing waiting before it may be taken at once: only a few
// milliseconds' worth in one turn of the main loop. A text taken is converted and handed to
// the file work, so what waits there is the program's UTF-8, not the engine's UTF-16 values,
// which the engine frees only when it collects its garbage.
bool take_at_once(Page& page) {
    Channel& channel = page.channel;
    if (!channel.waiting.empty()) return false;
    const gint64 now = g_get_monotonic_time();
    if (channel.turn_start == 0) {
        channel.turn_start = now;
        // The next turn starts another share.
        channel.turn_end.reset(g_idle_add_full(G_PRIORITY_HIGH, on_turn_end, &page, nullptr));
    }
    return now - channel.turn_start < TURN_US;
}

// There is no room for a piece of `document`'s long text: the whole text goes, what of it waits
// and what of it comes later.
void refuse_long_text(Page& page, const std::string& document) {
    Channel& channel = page.channel;
    std::deque<WaitingPiece> kept;
    while (!channel.waiting.empty()) {
        WaitingPiece piece = pop_waiting(channel);
        if (piece.document == document && piece.kind != PieceKind::whole) continue;
        kept.push_back(std::move(piece));
    }
    for (WaitingPiece& piece : kept) {
        WaitingCount& of_document = channel.waiting_per_document[piece.document];
        for (WaitingCount* count : {&channel.waiting_in_all, &of_document}) {
            count->pieces += 1;
            count->units += piece.units;
        }
        channel.waiting.push_back(std::move(piece));
    }
    if (channel.pieces.open && channel.pieces.document == document) drop_long_text(channel);
    channel.refused_document = document;
}

// WebKitGTK hands the program all the messages that have come in since the main loop last
// looked in one go (2.50), and a long text's pieces come in faster than they are converted: a
// 64 MiB text, or ten thousand short ones, would hold up the window for as long as it takes to
// convert what has piled up. So pieces wait here and are taken a few milliseconds' worth per
// turn of the main loop, in order, below the window's drawing; a whole text with nothing
// waiting before it is taken at once, within the turn's share.
void receive(Page& page, JSCValue* value) {
    Channel& channel = page.channel;
    std::optional<Arrival> arrival = read_arrival(value);
    if (!arrival || !is_application_address(page.navigation.sites, arrival->address)) return;
    if (channel.on_arrival) channel.on_arrival();

    if (arrival->kind == PieceKind::first || arrival->kind == PieceKind::whole) {
        if (channel.refused_document == arrival->document) channel.refused_document.clear();
    } else if (channel.refused_document == arrival->document) {
        return;  // the rest of a text that had no room
    }
    if (arrival->kind == PieceKind::whole && take_at_once(page)) {
        take_message(page, value);
        return;
    }
    WaitingCount& of_document = channel.waiting_per_document[arrival->document];
    if (!room_to_wait(of_document, channel.waiting_in_all, arrival->units)) {
        if (of_document.pieces == 0) channel.waiting_per_document.erase(arrival->document);
        if (arrival->kind != PieceKind::whole) refuse_long_text(page, arrival->document);
        return;
    }
    for (WaitingCount* count : {&channel.waiting_in_all, &of_document}) {
        count->pieces += 1;
        count->units += arrival->units;
    }
    channel.waiting.push_back(WaitingPiece{GObjectPtr<JSCValue>(JSC_VALUE(g_object_ref(value))),
                                           arrival->kind, arrival->document, arrival->units});
    if (!channel.take_waiting) {
        channel.last_slice = g_get_monotonic_time();
        channel.take_waiting.reset(
            g_idle_add_full(SLICED_WORK_PRIORITY, take_next_waiting, &page, nullptr));
        channel.take_overdue.reset(g_timeout_add(SLICE_OVERDUE_MS, take_overdue_waiting, &page));
    }
}

void on_script_message(WebKitUserContentManager*, JSCValue* value, gpointer data) {
    Page& page = *static_cast<Page*>(data);
    receive(page, value);
    note_what_is_coming(page);
}

void add_script(WebKitUserContentManager* content, std::string_view source, const char* world) {
    std::string text(source);
    WebKitUserScript* script =
        world == nullptr
            ? webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr)
            : webkit_user_script_new_for_world(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world,
                                               nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
}

}  // namespace

bool attach_channel(Page& page, WebKitUserContentManager* content, MessageHandler message_handler,
                    LongTextHandler long_text_handler) {
    page.channel.message_handler = std::move(message_handler);
    page.channel.long_text_handler = std::move(long_text_handler);
    if (!webkit_user_content_manager_register_script_message_handler(content, MESSAGE_HANDLER_NAME,
                                                                     PROGRAM_SCRIPT_WORLD)) {
        return false;
    }
    add_script(content, IPC_RELAY_SCRIPT, PROGRAM_SCRIPT_WORLD);
    add_script(content, IPC_CHANNEL_SCRIPT, nullptr);
    page_connect(page, content, "script-message-received::ipc", G_CALLBACK(on_script_message));
    return true;
}

void channel_document_gone(Page& page) {
    Channel& channel = page.channel;
    channel.take_waiting.reset();
    channel.take_overdue.reset();
    while (!channel.waiting.empty()) {
        WaitingPiece piece = pop_waiting(channel);
        take_message(page, piece.value.get());
    }
    drop_long_text(channel);
    channel.refused_document.clear();
    note_what_is_coming(page);
}

}  // namespace tarno_vesk
