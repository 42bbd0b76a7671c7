#include "webview/backup_notice.hpp"

#include "webview/page.hpp"

#include <string>

#include "page/settings_notice.hpp"
#include "text/unicode.hpp"
#include "webview/notices.hpp"

namespace tarno_vesk {

void show_backup_failure(Page& page, const BackupFailure& failure) {
    NoticeContent content;
    content.kind = NoticeKind::error;
    content.title = "نسخهٔ پشتیبان ذخیره نشد";
    content.text = write_problem_text(failure.problem, failure.error,
                                      "پوشهٔ نسخه‌های پشتیبان") +
                   "\nپوشه: " + left_to_right_isolate(failure.folder);
    show_notice(page, std::move(content));
}

void show_settings_notice(Page& page, const SettingsNotice& notice) {
    const int error = notice.update.error;
    NoticeWords words = settings_notice_words(
        notice, write_problem_text(platform::write_problem_of(error), error,
                                   "پوشهٔ داده‌های برنامه"));
    NoticeContent content;
    content.kind = notice.update.failed ? NoticeKind::error : NoticeKind::warning;
    content.title = std::move(words.title);
    content.text = std::move(words.text);
    show_notice(page, std::move(content));
}

void show_command_outcome(Page& page, const CommandOutcome& outcome) {
    if (outcome.backup_failure) show_backup_failure(page, *outcome.backup_failure);
    if (outcome.settings) show_settings_notice(page, *outcome.settings);
}

}  // namespace tarno_vesk
