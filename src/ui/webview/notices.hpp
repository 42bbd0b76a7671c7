// Where the window tells the user something about its page, in Persian, right to left.
//
// What only informs (a file saved, a backup made) is a toast over the bottom of the page: it
// leaves by itself after a few seconds, stays while the pointer is on it, and never moves the
// page. A newer one takes the place of one still shown and counts it: the toast on screen is
// changed in place, and one that comes while the last is leaving waits until it has gone, so
// toasts at any pace never take one toast out while another goes in. What needs an answer or
// reports a failure is a bar above the page that stays until it is answered or closed; at most
// three stand at once, the older ones folded into one line that counts them.
#pragma once

#include <adwaita.h>
#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "glib/gobject_ptr.hpp"
#include "platform/files.hpp"

namespace tarno_vesk {

struct Page;

enum class NoticeKind { info, question, warning, error };

struct NoticeButton {
    std::string label;
    std::function<void()> on_click;  // may be empty
    bool suggested = false;          // the one button drawn as the main choice
    bool closes = true;              // the notice goes away once it is clicked
};

// A bar above the page.
struct NoticeContent {
    NoticeKind kind = NoticeKind::info;
    std::string title;  // one line, bold
    std::string text;   // may be empty; may wrap
    std::vector<NoticeButton> buttons;
    bool progress = false;               // shows a progress bar (set with set_notice_progress)
    bool closable = true;                // shows a close button
    std::function<void()> on_dismissed;  // the close button, not a button above
};

// A shown bar. It lives until it is closed, by the user, by close_notice or with its page;
// after that the handle reports nothing and every call on it does nothing.
struct Notice;
using NoticeHandle = std::shared_ptr<Notice>;

// A toast: a short message that only informs, with at most one button.
struct Toast {
    std::string title;
    std::string button;  // may be empty
    std::function<void()> on_click;
};

struct Notices {
    GtkBox* area = nullptr;     // the bars, newest on top
    GtkButton* more = nullptr;  // the line that counts the bars folded away
    AdwToastOverlay* toasts = nullptr;
    std::vector<NoticeHandle> standing;  // newest first
    bool unfolded = false;               // the user asked to see every bar
    AdwToast* shown_toast = nullptr;     // until it is dismissed
    std::function<void()> toast_action;  // its button's, as last changed
    SourceId toast_due;                  // when the shown toast leaves
    AdwToast* leaving_toast = nullptr;   // dismissed, until it has gone from the screen
    std::optional<Toast> waiting_toast;  // the newest that came while one was leaving
    unsigned toasts_folded = 0;          // into the one shown, or the one waiting

    Notices() = default;
    Notices(const Notices&) = delete;
    Notices& operator=(const Notices&) = delete;
    ~Notices();
};

// Makes the bars' area in the page's bars, and the toasts' overlay around `content` (the web
// view), which it returns to be put in the page.
GtkWidget* attach_notices(Page& page, GtkWidget* content);

NoticeHandle show_notice(Page& page, NoticeContent content);
void show_toast(Page& page, Toast toast);

void set_notice_title(const NoticeHandle& notice, const std::string& title);
void set_notice_text(const NoticeHandle& notice, const std::string& text);
// A fraction from 0 to 1, or below 0 for progress of unknown size.
void set_notice_progress(const NoticeHandle& notice, double fraction);
void close_notice(const NoticeHandle& notice);
bool notice_open(const NoticeHandle& notice);

// What stood in the way of writing into `folder_name` (a Persian phrase such as
// «پوشهٔ بارگیری‌ها»), as a sentence for a notice; `error` is the errno behind
// it.
std::string write_problem_text(platform::WriteProblem problem, int error,
                               const std::string& folder_name);

}  // namespace tarno_vesk
