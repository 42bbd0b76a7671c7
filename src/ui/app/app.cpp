#include "app/app.hpp"

#include "webview/page.hpp"

#include <adwaita.h>

#include <cstdio>

#include "bridge/backup_list.hpp"
#include "bridge/ending_failures.hpp"
#include "bridge/outcome_report.hpp"
#include "webview/backup_notice.hpp"
#include "webview/backups_window.hpp"
#include "webview/downloads_list.hpp"
#include "webview/engine_quirks.hpp"
#include "webview/find_bar.hpp"
#include "webview/keys.hpp"
#include "webview/printing.hpp"
#include "window/frame_log.hpp"
#include "window/status_view.hpp"
#include "window/window_size.hpp"

namespace tarno_vesk {
namespace {

// The formatter miscounts the width of the zero-width non-joiner.
// clang-format off
constexpr const char* CLOSED_TITLE = "صفحهٔ برنامه بسته شد";
constexpr const char* CLOSED_TEXT =
    "صفحهٔ نرم‌افزار خودش را بست. برای ادامهٔ کار آن را دوباره باز کنید، یا پنجره را ببندید.";
constexpr const char* REOPEN = "باز کردن دوبارهٔ برنامه";
// clang-format on

// The actions that act on the page shown, and are off while there is none.
constexpr const char* PAGE_ACTIONS[] = {"back",         "forward", "reload",    "print",
                                        "print-dialog", "find",    "find-next", "find-previous"};

void set_page_actions_enabled(App& app, bool enabled) {
    for (const char* name : PAGE_ACTIONS) {
        GAction* action = g_action_map_lookup_action(G_ACTION_MAP(app.window.window), name);
        g_simple_action_set_enabled(G_SIMPLE_ACTION(action), enabled);
    }
}

bool show_page(App& app, std::string& error);

void on_reopen(GtkButton*, gpointer data) {
    App& app = *static_cast<App*>(data);
    std::string error;
    if (!show_page(app, error)) g_warning("cannot make the page anew: %s", error.c_str());
}

void show_failure(GtkWidget* closed, const NoticeContent& words) {
    add_status_failure(closed, words.title, words.text);
}

// The page has closed itself: the window stays, says so and offers to make the page anew. The
// page ends once the engine's signal that told of it has returned; what it handed over before
// is taken then (see ~Page), and what comes of that is told on the view in its place.
gboolean end_closed_page(gpointer data) {
    App& app = *static_cast<App*>(data);
    if (app.closing == nullptr) return G_SOURCE_REMOVE;  // the window closed meanwhile
    gtk_box_remove(app.window.content, std::exchange(app.closing, nullptr)->widget);

    GtkWidget* status = new_status_view("window-close-symbolic", CLOSED_TITLE, CLOSED_TEXT, REOPEN,
                                        G_CALLBACK(on_reopen), &app);
    gtk_widget_set_vexpand(status, TRUE);
    gtk_box_append(app.window.content, status);
    app.closed = status;
    gtk_widget_grab_focus(adw_status_page_get_child(ADW_STATUS_PAGE(status)));  // its button
    for (const NoticeContent& words : std::exchange(app.untold, {}))
        show_failure(status, words);
    return G_SOURCE_REMOVE;
}

// A page of `app.start`, its address asked for; its widget floats until it is placed.
Page* make_page(App& app, std::string& error) {
    WebViewConfig config = app.start;
    config.on_close = [&app] {
        // While the window asks the page whether it may close, the page's answer decides.
        if (app.close.asking || app.end.started || app.page == nullptr) return;
        // From now on what the page's commands come to is told in the window, not on the page;
        // failures the page still shows are told there again.
        app.closing = std::exchange(app.page, nullptr);
        for (auto& [notice, words] : std::exchange(app.failures_shown, {})) {
            if (notice_open(notice)) app.untold.push_back(std::move(words));
        }
        set_page_actions_enabled(app, false);
        g_idle_add(end_closed_page, &app);
    };
    Page* page = create_web_view(app.engine, std::move(config), error);
    if (page != nullptr) {
        page->downloads = &app.downloads;
        page->on_end = [&app, page] {
            if (app.page == page) app.page = nullptr;
            if (app.closing == page) app.closing = nullptr;
        };
    }
    return page;
}

void place_page(App& app, Page* page) {
    if (app.closed != nullptr)
        gtk_box_remove(app.window.content, std::exchange(app.closed, nullptr));
    gtk_widget_set_vexpand(page->widget, TRUE);
    gtk_box_append(app.window.content, page->widget);
    app.page = page;
    app.untold.clear();
    app.failures_shown.clear();
    set_page_actions_enabled(app, true);
    gtk_widget_grab_focus(GTK_WIDGET(page->web_view));
}

bool show_page(App& app, std::string& error) {
    Page* page = make_page(app, error);
    if (page == nullptr) return false;
    place_page(app, page);
    return true;
}

// Each action looks the page up when it runs.
template <void (*act)(Page&)>
void on_page_action(GSimpleAction*, GVariant*, gpointer data) {
    App& app = *static_cast<App*>(data);
    if (app.page != nullptr) act(*app.page);
}

void go_back(Page& page) {
    webkit_web_view_go_back(page.web_view);
}
void go_forward(Page& page) {
    webkit_web_view_go_forward(page.web_view);
}
void reload(Page& page) {
    webkit_web_view_reload(page.web_view);
}
void find_next(Page& page) {
    find_again(page, false);
}
void find_previous(Page& page) {
    find_again(page, true);
}

void on_downloads(GSimpleAction*, GVariant*, gpointer data) {
    App& app = *static_cast<App*>(data);
    show_downloads_list(app.downloads, app.window.window);
}

void on_backups(GSimpleAction*, GVariant*, gpointer data) {
    App& app = *static_cast<App*>(data);
    log_moment("backups-action");
    show_backups_window(app.window.window,
                        {app.data_dir, &app.files.work(),
                         [&app](const std::string& path, const std::string& folder) {
                             show_downloaded_file_in_folder(app.downloads, path, folder);
                         }});
}

void add_actions(App& app) {
    const GActionEntry entries[] = {
        {"back", on_page_action<go_back>, nullptr, nullptr, nullptr, {}},
        {"forward", on_page_action<go_forward>, nullptr, nullptr, nullptr, {}},
        {"reload", on_page_action<reload>, nullptr, nullptr, nullptr, {}},
        {"print", on_page_action<print_page>, nullptr, nullptr, nullptr, {}},
        {"print-dialog", on_page_action<print_page_with_dialog>, nullptr, nullptr, nullptr, {}},
        {"find", on_page_action<open_find_bar>, nullptr, nullptr, nullptr, {}},
        {"find-next", on_page_action<find_next>, nullptr, nullptr, nullptr, {}},
        {"find-previous", on_page_action<find_previous>, nullptr, nullptr, nullptr, {}},
        {"downloads", on_downloads, nullptr, nullptr, nullptr, {}},
        {"backups", on_backups, nullptr, nullptr, nullptr, {}},
    };
    g_action_map_add_action_entries(G_ACTION_MAP(app.window.window), entries, G_N_ELEMENTS(entries),
                                    &app);
}

}  // namespace

namespace {

// Failures go to the page shown or, after the page closed itself, to the view in its place.
void tell_failures(App& app, std::vector<NoticeContent> failures) {
    if (app.page != nullptr) {
        std::erase_if(app.failures_shown,
                      [](const auto& shown) { return !notice_open(shown.first); });
        for (NoticeContent& words : failures) {
            NoticeHandle notice = show_notice(*app.page, words);
            app.failures_shown.emplace_back(std::move(notice), std::move(words));
        }
        return;
    }
    for (NoticeContent& words : failures) {
        if (app.closed != nullptr) {
            show_failure(app.closed, words);
        } else {
            app.untold.push_back(std::move(words));  // the page closing itself: its view comes
        }
    }
}

// What the last run could not save while it was ending, told once, when this one starts.
void tell_last_end(App& app) {
    app.files.work().post([&app, profile = app.engine.profile_folder]() -> FileReply {
        std::vector<std::string> reasons = take_ending_failures(profile);
        if (reasons.empty()) return {};
        return [&app, reasons = std::move(reasons)] {
            if (app.end.started) return;
            NoticeContent content;
            content.kind = NoticeKind::error;
            content.title = LAST_END_FAILED;
            for (const std::string& reason : reasons)
                content.text += (content.text.empty() ? "" : "\n\n") + reason;
            tell_failures(app, {std::move(content)});
        };
    });
}

// At start, a word when the newest backup is more than a week old, once a day at most: the
// program makes no backup itself, the application does.
void remind_of_old_backups(App& app) {
    app.files.work().post(
        [&app, data_dir = app.data_dir, profile = app.engine.profile_folder]() -> FileReply {
            auto words = take_backup_reminder(data_dir, profile, local_time_of(std::time(nullptr)));
            if (!words) return {};
            return [&app, words = std::move(*words)] {
                if (app.page == nullptr || app.end.started) return;
                NoticeContent content;
                content.kind = NoticeKind::info;
                content.title = words;
                content.buttons.push_back({BACKUPS_WINDOW_TITLE, [&app] {
                                               g_action_group_activate_action(
                                                   G_ACTION_GROUP(app.window.window), "backups",
                                                   nullptr);
                                           }});
                show_notice(*app.page, std::move(content));
            };
        });
}

}  // namespace

void tell_outcome(App& app, const CommandOutcome& outcome) {
    for (const std::string& line : outcome_report(outcome))
        std::fprintf(stderr, "%s\n", line.c_str());
    if (app.end.started) {
        // No window any more: the next start tells it.
        if (outcome.backup_failure) {
            keep_for_next_start(app, backup_failure_content(*outcome.backup_failure).text);
        }
        return;
    }
    std::vector<NoticeContent> failures;
    if (outcome.backup_failure) failures.push_back(backup_failure_content(*outcome.backup_failure));
    if (outcome.settings) failures.push_back(settings_notice_content(*outcome.settings));
    if (app.page != nullptr && outcome.saved_backup) {
        show_command_outcome(*app.page, {outcome.saved_backup, {}, {}});
    }
    tell_failures(app, std::move(failures));
    if (outcome.saved_backup && outcome.saved_backup->low_room) {
        tell_low_room(app, *outcome.saved_backup->low_room, false);
    }
}

void keep_for_next_start(App& app, const std::string& reason) {
    app.files.work().post([profile = app.engine.profile_folder, reason] {
        if (!keep_ending_failure(profile, reason)) {
            std::fprintf(stderr, "could not keep for the next start: %s\n", reason.c_str());
        }
    });
}

bool request_page(App& app, WebViewConfig start, std::string& error) {
    app.start = std::move(start);
    app.page = make_page(app, error);
    return app.page != nullptr;
}

void open_app(App& app, GtkApplication* gtk_app) {
    app.window = build_main_window(gtk_app);
    remember_window_size(app.window, app.engine.profile_folder, app.files.work());
    attach_window_close(app);
    attach_end_signals(app, G_APPLICATION(gtk_app));
    attach_session_wait(app.session_wait, gtk_app, app.files.work());
    apply_window_quirks(app.window.window);
    add_actions(app);
    attach_window_keys(app.window.window);
    app.downloads.page_shown = [&app] { return app.page; };
    app.downloads.file_work = &app.files.work();
    attach_downloads(app.downloads, app.engine.session.get());
    place_page(app, app.page);
    tell_last_end(app);
    remind_of_old_backups(app);
    gtk_window_present(app.window.window);
}

}  // namespace tarno_vesk
