#include "webview/backup_notice.hpp"

#include "webview/page.hpp"

#include <string>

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

}  // namespace tarno_vesk
