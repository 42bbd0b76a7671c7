/*
 * Turns a BackupFailure into an error notice in the web view. reason_of picks one Persian sentence
 * for each known problem. show_backup_failure adds the folder on its own line and hands the spec
 * to show_notice.
 */
#include "webview/backup_notice.hpp"

#include <string>

#include "webview/notices.hpp"

namespace tarno_vesk {
namespace {

std::string reason_of(const BackupFailure& failure) {
    switch (failure.problem) {
        case BackupProblem::no_space:
            return "جای خالی دیسک تمام شده است.";
        case BackupProblem::no_permission:
            return "برنامه اجازهٔ نوشتن در پوشهٔ نسخه‌های "
                   "پشتیبان "
                   "را "
                   "ندارد.";
        case BackupProblem::read_only:
            return "دیسکی که پوشهٔ نسخه‌های پشتیبان روی آن است "
                   "فقط "
                   "خواندنی "
                   "است.";
        case BackupProblem::folder_missing:
            return "پوشهٔ نسخه‌های پشتیبان پیدا نشد و ساخته هم "
                   "نشد.";
        case BackupProblem::not_a_folder:
            return "جای پوشهٔ نسخه‌های پشتیبان را پرونده‌ای گرفته است "
                   "که "
                   "پوشه "
                   "نیست.";
        // Falls through to the generic sentence, as any value the switch does not name would.
        case BackupProblem::other:
            break;
    }
    // The raw error number is shown as it is: an error of 5 ends the sentence with a code of 5 in
    // brackets.
    return "نوشتن پرونده با خطا روبه‌رو شد (کد " +
           std::to_string(failure.error) + ").";
}

}  // namespace

void show_backup_failure(WebKitWebView* web_view, const BackupFailure& failure) {
    NoticeSpec spec;
    spec.kind = NoticeKind::error;
    spec.title = "نسخهٔ پشتیبان ذخیره نشد";
    // The path is isolated so that it reads left to right inside the Persian sentence.
    spec.text = reason_of(failure) + "\nپوشه: \u2066" + failure.folder + "\u2069";
    show_notice(web_view, std::move(spec));
}

}  // namespace tarno_vesk
