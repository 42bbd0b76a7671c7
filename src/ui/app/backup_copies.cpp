/*
 * Copies each saved backup to a second place on the file work thread and reports what came of it
 * back on the main loop. Copies left waiting are retried once at attach and on every mount change,
 * and a shared atomic flag folds any burst of changes into one queued round. Each round is told on
 * standard error and in one warning notice on the page, reworded in place while it is open and
 * closed when nothing waits. Low disk room gets its own notice, kept the same way. Once the end
 * has begun no retry is queued, and the window is told nothing.
 */
#include "app/backup_copies.hpp"

#include <cstdio>
#include <cstring>

#include "app/app.hpp"
#include "page/backup_copy_words.hpp"

namespace tarno_vesk {
namespace {

// What a round of copies came to, on standard error and in the window's one notice of them.
void tell_round(App& app, const CopyRound& round) {
    // A round with no place to copy to says nothing, not even on standard error.
    if (!round.place) return;
    if (!round.waiting.empty()) {
        std::fprintf(stderr, "backup copies waiting for %s: %zu (%s)\n", round.place->c_str(),
                     round.waiting.size(),
                     round.state.error != 0 ? std::strerror(round.state.error) : "see the window");
    }
    // Standard error has already heard of the round; the window is told only while it still shows
    // a page and the program is not ending.
    if (app.end.started || app.page == nullptr) return;
    BackupCopies& copies = app.copies;
    if (round.waiting.empty()) {
        close_notice(copies.waiting);
    } else {
        const NoticeWords words = waiting_copies_words(round);
        // Rewording the open notice keeps repeated rounds from stacking notices; a new one is
        // shown only when none is open.
        if (notice_open(copies.waiting)) {
            set_notice_title(copies.waiting, words.title);
            set_notice_text(copies.waiting, words.text);
        } else {
            NoticeContent content;
            content.kind = NoticeKind::warning;
            content.title = words.title;
            content.text = words.text;
            copies.waiting = show_notice(*app.page, std::move(content));
        }
    }
    if (round.low_room) tell_low_room(app, *round.low_room, true);
}

// Copies what waits, in the file work, and tells what came of it.
void retry_copies(App& app) {
    BackupCopies& copies = app.copies;
    // The exchange both sets the flag and tells whether a round is already queued, so five mount
    // changes in a row queue one round.
    if (app.end.started || copies.retry_queued->exchange(true)) return;
    app.files.work().post(
        [&app, data_dir = copies.data_dir, queued = copies.retry_queued]() -> FileReply {
            // Changes from here on need a round of their own: this one may have looked already.
            queued->store(false);
            // The copying runs here on the file work; only the returned closure runs on the main
            // loop.
            return [&app, round = copy_waiting_backups(data_dir)] { tell_round(app, round); };
        });
}

void on_mounts_changed(GUnixMountMonitor*, gpointer data) {
    retry_copies(*static_cast<App*>(data));
}

}  // namespace

void attach_backup_copies(App& app, const std::string& data_dir) {
    BackupCopies& copies = app.copies;
    copies.data_dir = data_dir;
    // Its signals come in the main context of the thread that asks for it: this one.
    copies.mounts = adopt(g_unix_mount_monitor_get());
    // Both monitor signals lead to the same retry.
    copies.mounts_changed.emplace(copies.mounts.get(),
                                  g_signal_connect(copies.mounts.get(), "mounts-changed",
                                                   G_CALLBACK(on_mounts_changed), &app));
    copies.mount_points_changed.emplace(copies.mounts.get(),
                                        g_signal_connect(copies.mounts.get(), "mountpoints-changed",
                                                         G_CALLBACK(on_mounts_changed), &app));
    // Copies left waiting by an earlier run are tried at start, without waiting for a mount
    // change.
    retry_copies(app);
}

void copy_after_save(App& app, const std::string& data_dir,
                     std::shared_ptr<const std::string> saved) {
    // Whether the program is ending is read when the copy is queued, not when the worker reaches
    // it.
    const bool ending = app.end.started;
    app.files.work().post([&app, data_dir, saved, ending]() -> FileReply {
        if (saved->empty()) return {};
        // The name is what follows the last '/', so "a/b" gives "b"; with no '/', npos plus one
        // wraps to 0 and the whole path is kept.
        const std::string name = saved->substr(saved->find_last_of('/') + 1);
        if (ending) {
            keep_copy_waiting(data_dir, name);
            return {};
        }
        return [&app, round = copy_new_backup(data_dir, name)] { tell_round(app, round); };
    });
}

void tell_low_room(App& app, const LowRoom& low, bool second_place) {
    if (app.end.started || app.page == nullptr) return;
    BackupCopies& copies = app.copies;
    const NoticeWords words = low_room_words(low, second_place);
    if (notice_open(copies.low_room)) {
        set_notice_title(copies.low_room, words.title);
        set_notice_text(copies.low_room, words.text);
        return;
    }
    NoticeContent content;
    content.kind = NoticeKind::warning;
    content.title = words.title;
    content.text = words.text;
    copies.low_room = show_notice(*app.page, std::move(content));
}

}  // namespace tarno_vesk
