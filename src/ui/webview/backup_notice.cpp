#include "webview/backup_notice.hpp"

#include "webview/page.hpp"

#include <algorithm>
#include <string>

#include "bridge/backups_folder.hpp"
#include "page/backup_copy_words.hpp"
#include "page/saved_backup_words.hpp"
#include "page/settings_notice.hpp"
#include "shell/file_work.hpp"
#include "text/unicode.hpp"
#include "webview/notices.hpp"
#include "window/words.hpp"

namespace tarno_vesk {
namespace {

// Backups that land within this time of one another are told in one toast; while a toast
// stays (5 s), those that land after it wait to be told together in the next one, so that a
// burst of backups is not a flicker of toasts.
constexpr gint64 TOAST_GATHER_US = 200 * 1000;
constexpr gint64 TOAST_STAYS_US = 5 * G_USEC_PER_SEC;
constexpr const char* BACKUPS_BUTTON = "نسخه‌ها";

gboolean on_toast_due(gpointer data) {
    Page& page = *static_cast<Page*>(data);
    SavedBackupToast& saved = page.saved_backup_toast;
    saved.due.forget();
    // The backups window lists it with the others, each with a way to its folder.
    show_toast(page, {saved_backup_words(saved.stamp, saved.count), BACKUPS_BUTTON,
                      [web_view = page.web_view] {
                          gtk_widget_activate_action(GTK_WIDGET(web_view), "win.backups", nullptr);
                      }});
    saved.count = 0;
    saved.next_toast = g_get_monotonic_time() + TOAST_STAYS_US;
    return G_SOURCE_REMOVE;
}

void tell_saved(Page& page, const SavedBackup& backup) {
    SavedBackupToast& saved = page.saved_backup_toast;
    ++saved.count;
    saved.stamp = backup.stamp;
    saved.data_dir = backup.data_dir;
    if (saved.due) return;
    const gint64 wait = std::max(TOAST_GATHER_US, saved.next_toast - g_get_monotonic_time());
    saved.due.reset(g_timeout_add(static_cast<guint>(wait / 1000), on_toast_due, &page));
}

}  // namespace

NoticeContent backup_failure_content(const BackupFailure& failure) {
    NoticeContent content;
    content.kind = NoticeKind::error;
    content.title = "نسخهٔ پشتیبان ذخیره نشد";
    // A backup refused for want of room says how much it needs and how much there is.
    content.text =
        (failure.no_room ? no_room_text(*failure.no_room)
                         : write_problem_text(failure.problem, failure.error,
                                              "پوشهٔ نسخه‌های پشتیبان")) +
        "\nپوشه: " + left_to_right_isolate(failure.folder);
    return content;
}

NoticeContent settings_notice_content(const SettingsNotice& notice) {
    const int error = notice.update.error;
    NoticeWords words = settings_notice_words(
        notice, write_problem_text(platform::write_problem_of(error), error,
                                   "پوشهٔ داده‌های برنامه"));
    NoticeContent content;
    content.kind = notice.update.failed ? NoticeKind::error : NoticeKind::warning;
    content.title = std::move(words.title);
    content.text = std::move(words.text);
    return content;
}

void show_backup_failure(Page& page, const BackupFailure& failure) {
    show_notice(page, backup_failure_content(failure));
}

void show_settings_notice(Page& page, const SettingsNotice& notice) {
    show_notice(page, settings_notice_content(notice));
}

void show_command_outcome(Page& page, const CommandOutcome& outcome) {
    if (outcome.saved_backup) tell_saved(page, *outcome.saved_backup);
    if (outcome.backup_failure) show_backup_failure(page, *outcome.backup_failure);
    if (outcome.settings) show_settings_notice(page, *outcome.settings);
}

}  // namespace tarno_vesk
