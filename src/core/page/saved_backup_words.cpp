/*
 * Builds the toast sentence for saved backups, either the count of backups or the wording for a
 * single one, and adds the newest stamp's time of day when the stamp has the expected shape.
 */
#include "page/saved_backup_words.hpp"

#include "text/persian_digits.hpp"

namespace tarno_vesk {

std::string saved_backup_words(std::string_view stamp, unsigned count) {
    // "20250101-093000": the time of day follows the hyphen.
    std::string time;
    // A stamp of any other length, or without a hyphen at index 8, leaves `time` empty, and the
    // sentence then names no time.
    if (stamp.size() == 15 && stamp[8] == '-') {
        time = persian_digits(std::string(stamp.substr(9, 2)) + ":" +
                              std::string(stamp.substr(11, 2)) + ":" +
                              std::string(stamp.substr(13, 2)));
    }
    std::string words;
    // A count of 0 gets the same single-backup wording as 1.
    if (count > 1) {
        words = persian_number(count) + " نسخهٔ پشتیبان ذخیره شد";
        if (!time.empty()) words += "؛ آخرین آن‌ها ساعت " + time;
        return words;
    }
    words = "نسخهٔ پشتیبان";
    if (!time.empty()) words += " ساعت " + time;
    return words + " ذخیره شد";
}

}  // namespace tarno_vesk
