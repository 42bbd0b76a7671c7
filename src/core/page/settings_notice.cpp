/*
 * Turns a settings notice into a Persian title and text. When the save failed, the title and first
 * sentence depend on whether the backup list or the server address was being changed, and the
 * given reason follows. Otherwise the title only says the file could not be read. A sentence
 * naming the file kept aside follows when there is one, and the data folder always ends the text.
 */
#include "page/settings_notice.hpp"

#include "text/unicode.hpp"

namespace tarno_vesk {
namespace {

std::string_view name_in(std::string_view path) {
    // With no slash, find_last_of returns npos, and npos + 1 wraps to 0, so the whole path is kept
    // as the name.
    return path.substr(path.find_last_of('/') + 1);
}

}  // namespace

NoticeWords settings_notice_words(const SettingsNotice& notice, std::string_view reason) {
    const ConfigUpdate& update = notice.update;
    const bool backup = notice.change == SettingsChange::backup_list;
    NoticeWords words;
    // The formatter miscounts the width of the zero-width non-joiner.
    // clang-format off
    if (update.failed) {
        words.title = backup ? "فهرست نسخه‌های پشتیبان به‌روز نشد"
                             : "نشانی تازهٔ سرور ذخیره نشد";
        words.text = backup ? "نسخهٔ پشتیبان ذخیره شد، ولی پروندهٔ تنظیمات نوشته نشد و این نسخه در فهرست نسخه‌های پشتیبان نیامد. "
                            : "پروندهٔ تنظیمات نوشته نشد، پس نشانی تازه در آغاز بعدی به کار نمی‌رود. ";
        words.text.append(reason);
    } else {
        words.title = "پروندهٔ تنظیمات خوانده نشد";
    }
    if (!update.unreadable_kept_as.empty()) {
        if (!words.text.empty()) words.text += '\n';
        words.text += "پروندهٔ تنظیماتی که خوانده نشد با نام «" +
                      left_to_right_isolate(name_in(update.unreadable_kept_as)) +
                      "» در همین پوشه نگه داشته شد؛ نشانی سروری که در آن بود دیگر به کار نمی‌رود، پس ممکن است برنامه در آغاز بعدی نشانی دیگری را باز کند.";
    }
    // clang-format on
    words.text += "\nپوشه: " + left_to_right_isolate(notice.data_dir);
    return words;
}

}  // namespace tarno_vesk
