// The one place where the window tells the user something: rows above the page, in Persian,
// right to left, each with its own buttons and a close button. Downloads, permission requests
// and backups that could not be saved all show here.
#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/files.hpp"

namespace tarno_vesk {

enum class NoticeKind { info, question, warning, error };

struct NoticeButton {
    std::string label;
    std::function<void()> on_click;  // may be empty
    bool suggested = false;          // the one button drawn as the main choice
    bool closes = true;              // the notice goes away once it is clicked
};

struct NoticeContent {
    NoticeKind kind = NoticeKind::info;
    std::string title;  // one line, bold
    std::string text;   // may be empty; may wrap
    std::vector<NoticeButton> buttons;
    bool progress = false;               // shows a progress bar (set with set_notice_progress)
    bool closable = true;                // shows a close button
    std::function<void()> on_dismissed;  // the close button or Escape, not a button above
};

// A shown notice. It lives until it is closed, by the user or by close_notice; after that the
// handle reports nothing and every call on it does nothing.
struct Notice;
using NoticeHandle = std::shared_ptr<Notice>;

// Puts the notices area into `content`, at `position` among its children (0 is the top), and
// keeps it with the web view for services to find.
void attach_notices(WebKitWebView* web_view, GtkBox* content, int position);

// Shows a notice in the window of `web_view`; the newest is on top.
NoticeHandle show_notice(WebKitWebView* web_view, NoticeContent content);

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
