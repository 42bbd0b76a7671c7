#include "bridge/pieced_command.hpp"

#include <utility>

#include "bridge/command.hpp"
#include "json/json_reader.hpp"

namespace tarno_vesk {
namespace {

// How the page bridge starts every save_backup text (JSON.stringify of {cmd, json}).
constexpr std::string_view BACKUP_TEXT_START = R"({"cmd":"save_backup","json":")";

// A byte that ends a character and can be part of no escape: the decoding of a string may
// stop right after it and go on later from the next byte.
bool ends_a_token(unsigned char b) {
    if (b < 0x20 || b > 0x7E) return false;
    if ((b >= '0' && b <= '9') || (b >= 'a' && b <= 'f') || (b >= 'A' && b <= 'F')) return false;
    switch (b) {
        case '"':
        case '\\':
        case '/':
        case 'u':
        case 'n':
        case 'r':
        case 't':
            return false;
        default:
            return true;
    }
}

// Keeps what it is given in the backup, and on clear() goes back to where it started: the
// decoder starts a string over when it must, and here a "string" is one stretch of the backup.
json::StringSink stretch_of(BackupWriter& backup) {
    backup.checkpoint();
    return {[&backup, start = backup.size()] { backup.truncate(start); },
            [&backup](const char* data, std::size_t size) { backup.append(data, size); }};
}

json::StringSink discard() {
    return {[] {}, [](const char*, std::size_t) {}};
}

}  // namespace

PiecedCommand::PiecedCommand(std::string data_dir, platform::Clock clock)
    : data_dir_(data_dir), clock_(clock), backup_(std::move(data_dir), std::move(clock)) {}

void PiecedCommand::add(std::string_view piece) {
    switch (phase_) {
        case Phase::prefix:
            held_.append(piece);
            if (held_.size() < BACKUP_TEXT_START.size()) return;
            if (!std::string_view(held_).starts_with(BACKUP_TEXT_START)) {
                phase_ = Phase::whole;
                return;
            }
            held_.erase(0, BACKUP_TEXT_START.size());
            phase_ = Phase::backup;
            decode_backup(false);
            return;
        case Phase::backup:
            held_.append(piece);
            decode_backup(false);
            return;
        case Phase::after_backup:
        case Phase::whole:
            held_.append(piece);
            return;
        case Phase::refused:
            return;
    }
}

// Decodes the backup's string as far as it safely can: up to the last byte that ends a token
// (or, with the last piece, to its closing quotation mark). The decoder reads a string up to
// a quotation mark, so one is put right after that stretch, in place of the byte there (put
// back afterwards); the rest waits for the next piece.
void PiecedCommand::decode_backup(bool last) {
    std::size_t stop = held_.size();
    if (!last) {
        while (stop > 0 && !ends_a_token(static_cast<unsigned char>(held_[stop - 1])))
            --stop;
        if (stop == 0) return;
    }
    const bool appended = !last && stop == held_.size();
    char kept = '"';
    if (appended) {
        held_.push_back('"');
    } else if (!last) {
        kept = std::exchange(held_[stop], '"');
    }
    std::size_t pos = 0;
    json::StringSink stretch = stretch_of(backup_);
    // Lone surrogates are read as decode_command reads them in a backup. A stretch never ends
    // inside an escape, so never between the two halves of an escaped pair either.
    json::detail::SurrogateRule rule{json::LoneSurrogates::replace};
    const bool read = json::detail::read_string(
        std::string_view(held_.data(), last ? held_.size() : stop + 1), pos, stretch, rule);
    if (appended) {
        held_.pop_back();
    } else if (!last) {
        held_[stop] = kept;
    }
    if (!read) {
        phase_ = Phase::refused;  // a string the decoder refuses: so is the text
        held_.clear();
        return;
    }
    if (!last && pos == stop + 1) {
        held_.erase(0, stop);  // the mark was reached: the string goes on
        return;
    }
    phase_ = Phase::after_backup;
    held_.erase(0, pos);
}

CommandOutcome PiecedCommand::finish() {
    if (phase_ == Phase::prefix) phase_ = Phase::whole;
    if (phase_ == Phase::backup) decode_backup(true);
    if (phase_ == Phase::backup) phase_ = Phase::refused;  // the string never ended
    switch (phase_) {
        case Phase::whole:
            return handle_command_message(data_dir_, held_, clock_);
        case Phase::after_backup: {
            // The text with its backup's string empty is accepted or refused as the text is.
            std::string rest = std::string(BACKUP_TEXT_START) + '"' + held_;
            json::StringSink empty = discard();
            auto command = decode_command(rest, empty);
            if (!command || !std::holds_alternative<SaveBackup>(*command)) return {};
            return backup_outcome(data_dir_, backup_.save());
        }
        default:
            return {};
    }
}

}  // namespace tarno_vesk
