// What the window says, in Persian, of the room on backups' disks and of the copies in the
// second place (bridge/backup_copies.hpp): titles of one line and plain sentences, sizes in
// Persian units and digits.
#pragma once

#include <string>

#include "bridge/backup_copies.hpp"
#include "bridge/backup_space.hpp"
#include "page/settings_notice.hpp"

namespace tarno_vesk {

// The name the user knows the second place by.
inline constexpr const char* COPY_PLACE_NAME = "جای دوم نسخه‌های پشتیبان";

// A backup refused before it was written: how much room it needs and how much there is.
std::string no_room_text(const NoRoom& no_room);

// A disk that runs short of room after a backup (or a copy in the second place) was written.
NoticeWords low_room_words(const LowRoom& low, bool second_place);

// The place as it stands: a title and a sentence for each of fine, missing and cannot write.
NoticeWords place_state_words(const PlaceState& state);

// How many copies wait and why, and the place's folder; for a round that left some waiting.
NoticeWords waiting_copies_words(const CopyRound& round);

}  // namespace tarno_vesk
