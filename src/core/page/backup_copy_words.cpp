/*
 * Builds the Persian titles and texts of notices about backups and their copies in
 * COPY_PLACE_NAME: disk room running short, the copy place's condition, and copies left waiting.
 * place_state_words and waiting_copies_words share cannot_write_sentence. That sentence prefers a
 * measured shortfall of room over the errno code. waiting_copies_words explains a wait by the
 * place's condition when it is not fine, and otherwise by the round's CopyResult.
 */
#include "page/backup_copy_words.hpp"

#include <cerrno>

#include "shell/download_rules.hpp"
#include "text/persian_digits.hpp"
#include "text/unicode.hpp"

namespace tarno_vesk {
namespace {

// The formatter miscounts the width of the zero-width non-joiner.
// clang-format off
std::string cannot_write_sentence(const PlaceState& state) {
    // A known shortfall wins over `error` and names both sizes, needed and free, in Persian.
    if (state.no_room) {
        return "برای کپی دست‌کم " + size_in_persian(state.no_room->needed) +
               " جای خالی لازم است و در " + COPY_PLACE_NAME + " " +
               size_in_persian(state.no_room->free) + " مانده است.";
    }
    // Codes are grouped: read-only disk, no permission (EACCES and EPERM alike), no room (ENOSPC,
    // EDQUOT and EFBIG alike), and a file standing where the folder should be.
    switch (state.error) {
        case EROFS:
            return std::string("دیسک ") + COPY_PLACE_NAME + " فقط خواندنی است.";
        case EACCES:
        case EPERM:
            return std::string("برنامه اجازهٔ نوشتن در ") + COPY_PLACE_NAME + " را ندارد.";
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
            return std::string("جای خالی ") + COPY_PLACE_NAME + " تمام شده است.";
        case ENOTDIR:
            return std::string("جای پوشهٔ ") + COPY_PLACE_NAME +
                   " را پرونده‌ای گرفته است که پوشه نیست.";
        default:
            // Any other code is named by its number in Persian digits.
            return std::string("نوشتن در ") + COPY_PLACE_NAME + " با خطا روبه‌رو شد (کد " +
                   persian_number(static_cast<unsigned>(state.error)) + ").";
    }
}

// Why copies wait while the place itself takes them.
std::string file_reason(CopyResult why) {
    switch (why) {
        case CopyResult::name_taken:
            return std::string("در ") + COPY_PLACE_NAME +
                   " پرونده‌ای دیگر با همان نام هست؛ برنامه آن را جایگزین نمی‌کند.";
        case CopyResult::original_damaged:
            return "خود نسخهٔ پشتیبان با آنچه هنگام ذخیره نوشته شد یکی نیست و کپی نشد.";
        case CopyResult::copy_damaged:
            return "کپی پس از نوشتن، درست خوانده نشد و نگه داشته نشد.";
        case CopyResult::original_unreadable:
            return "خود نسخهٔ پشتیبان خوانده نشد.";
        // Any other CopyResult gives an empty sentence, so the waiting text may hold only the
        // folder line added later.
        default:
            return "";
    }
}
// clang-format on

}  // namespace

std::string no_room_text(const NoRoom& no_room) {
    // Speaks of the disk of the backups themselves, not of the copy place.
    return "برای ذخیرهٔ آن دست‌کم " + size_in_persian(no_room.needed) +
           " جای خالی لازم است و روی دیسک " + size_in_persian(no_room.free) + " مانده است.";
}

NoticeWords low_room_words(const LowRoom& low, bool second_place) {
    NoticeWords words;
    // `second_place` picks the copy place's name over the backups' own disk for the title; the
    // text is the same for both.
    words.title = second_place
                      ? std::string("جای خالی ") + COPY_PLACE_NAME + " کم است"
                      : "جای خالی دیسک نسخه‌های پشتیبان کم است";
    // Both the total and the free size are written in Persian through size_in_persian.
    words.text = "از " + size_in_persian(low.total) + " فقط " + size_in_persian(low.free) +
                 " خالی مانده است. پیش از پر شدن آن جا باز کنید"
                 " تا نسخه‌های بعدی ذخیره شوند.";
    return words;
}

NoticeWords place_state_words(const PlaceState& state) {
    switch (state.condition) {
        case PlaceCondition::fine:
            return {std::string(COPY_PLACE_NAME) + " در دسترس است",
                    "از هر نسخهٔ پشتیبان کپی‌ای"
                    " هم آنجا ساخته می‌شود."};
        case PlaceCondition::missing:
            return {std::string(COPY_PLACE_NAME) + " در دسترس نیست",
                    "پوشهٔ آن پیدا نشد: شاید دیسک یا حافظهٔ همراه آن وصل نیست"
                    " یا پوشهٔ اشتراکی شبکه در دسترس نیست."
                    " کپی‌ها پس از وصل شدن آن ساخته می‌شوند."};
        case PlaceCondition::cannot_write:
            // cannot_write leaves the switch for the shared return below, whose text comes from
            // cannot_write_sentence.
            break;
    }
    return {std::string("در ") + COPY_PLACE_NAME + " نمی‌توان نوشت",
            cannot_write_sentence(state)};
}

NoticeWords waiting_copies_words(const CopyRound& round) {
    NoticeWords words;
    const std::size_t count = round.waiting.size();
    // A count of 1 is spelled out as a word; any other count is written in Persian digits.
    words.title = count == 1 ? "کپی یک نسخهٔ پشتیبان در انتظار است"
                             : "کپی " + persian_number(count) + " نسخهٔ پشتیبان در انتظار است";
    // When the place is not fine, the text starts with the place's title. A missing place then
    // adds its explanation; an unwritable one adds the same sentence place_state_words would give.
    words.text = round.state.condition != PlaceCondition::fine
                     ? place_state_words(round.state).title + ". " +
                           (round.state.condition == PlaceCondition::missing
                                ? place_state_words(round.state).text
                                : cannot_write_sentence(round.state))
                     : file_reason(round.why);
    // The folder goes on its own line, isolated left to right, and only when the round names one.
    if (round.place) words.text += "\nپوشه: " + left_to_right_isolate(*round.place);
    return words;
}

}  // namespace tarno_vesk
