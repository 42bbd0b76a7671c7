/*
 * Shows a page's notices: bars stacked above the page, and one toast at a time over it. Bars are
 * shared Notice objects kept newest first in Notices::standing, and their buttons reach them
 * through weak pointers, so a click that comes after the bar or its page has gone does nothing. A
 * toast passes through the states held in Notices: shown, leaving (dismissed, until a weak
 * reference reports that its object has ended) and waiting; show_toast picks among them. The
 * program's own timer decides when a toast goes, and each change restarts it. A handle goes inert
 * once its notices pointer is cleared, by close_notice or by the Notices destructor.
 */
#include "webview/notices.hpp"

#include <algorithm>
#include <string_view>
#include <utility>

#include "glib/gobject_ptr.hpp"
#include "text/persian_digits.hpp"
#include "text/unicode.hpp"
#include "webview/engine_quirks.hpp"
#include "webview/page.hpp"
#include "window/accessible_name.hpp"
#include "window/words.hpp"

namespace tarno_vesk {

// The state behind a NoticeHandle. notices and row are cleared together when the bar closes or its
// page goes, and notice_open tests only notices; progress stays null unless the content asked for
// a bar.
struct Notice {
    Notices* notices = nullptr;  // null once the notice has gone
    GtkWidget* row = nullptr;
    GtkLabel* title = nullptr;
    GtkLabel* text = nullptr;
    GtkProgressBar* progress = nullptr;
    std::vector<NoticeButton> buttons;
    std::function<void()> on_dismissed;
};

namespace {

// With five bars standing, the two oldest are hidden and the counting line shows the number 2.
constexpr std::size_t MOST_STANDING = 3;
// How long a toast stays, in seconds, unless the pointer or the keyboard is on it.
constexpr guint TOAST_SECONDS = 5;

const char* icon_of(NoticeKind kind) {
    switch (kind) {
        case NoticeKind::question:
            return "dialog-question-symbolic";
        case NoticeKind::warning:
            return "dialog-warning-symbolic";
        case NoticeKind::error:
            return "dialog-error-symbolic";
        case NoticeKind::info:
            break;
    }
    return "dialog-information-symbolic";
}

const char* css_class_of(NoticeKind kind) {
    switch (kind) {
        case NoticeKind::question:
            return "question";
        case NoticeKind::warning:
            return "warning";
        case NoticeKind::error:
            return "error";
        case NoticeKind::info:
            break;
    }
    return "info";
}

// Read by screen readers as they appear: failures at once, the rest when the reader is free.
GtkAccessibleRole role_of(NoticeKind kind) {
    return kind == NoticeKind::error || kind == NoticeKind::warning ? GTK_ACCESSIBLE_ROLE_ALERT
                                                                    : GTK_ACCESSIBLE_ROLE_STATUS;
}

// The bars beyond the newest three are folded into the line that counts them, unless the user
// has unfolded them.
void lay_out(Notices& notices) {
    // Once the count falls to three or fewer, unfolded resets, so a later overflow folds again:
    // four bars unfolded, one closed, a new one shown, and the oldest is hidden again.
    const std::size_t count = notices.standing.size();
    if (count <= MOST_STANDING) notices.unfolded = false;
    for (std::size_t i = 0; i < count; ++i) {
        // Index 0 is the newest, because show_notice inserts at the front, so i < MOST_STANDING
        // keeps the newest three in view.
        gtk_widget_set_visible(notices.standing[i]->row, notices.unfolded || i < MOST_STANDING);
    }
    const bool folded = count > MOST_STANDING && !notices.unfolded;
    if (folded) {
        std::string label = persian_number(count - MOST_STANDING) + " پیام دیگر";
        gtk_button_set_label(notices.more, label.c_str());
        set_accessible_name(GTK_WIDGET(notices.more), label);
    }
    gtk_widget_set_visible(GTK_WIDGET(notices.more), folded);
}

// Stays unfolded until lay_out finds three bars or fewer.
void on_more_clicked(GtkButton*, gpointer data) {
    Notices& notices = *static_cast<Notices*>(data);
    notices.unfolded = true;
    lay_out(notices);
}

// What a button of a bar needs when it is clicked: the notice, which may be gone by then.
struct ButtonTarget {
    // Weak, so the signal's data does not keep the Notice alive after its handles are dropped.
    std::weak_ptr<Notice> notice;
    int index = -1;  // -1: the close button
};

void on_button_clicked(GtkButton*, gpointer data) {
    const ButtonTarget& target = *static_cast<ButtonTarget*>(data);
    NoticeHandle notice = target.notice.lock();
    // lock gives null once every handle is gone; a notice that is still held but closed also stops
    // here.
    if (!notice_open(notice)) return;
    std::function<void()> action;
    // The close button always closes; a button with closes set to false leaves the bar standing.
    bool closes = true;
    if (target.index < 0) {
        action = notice->on_dismissed;
    } else {
        // The index is the button's place in content.buttons, which show_notice moves unchanged
        // into notice->buttons.
        const NoticeButton& button = notice->buttons[static_cast<size_t>(target.index)];
        action = button.on_click;
        closes = button.closes;
    }
    // Closed first: the action may show another notice in its place.
    if (closes) close_notice(notice);
    if (action) action();
}

GtkWidget* notice_button(const std::string& label, const NoticeHandle& notice, int index) {
    GtkWidget* button = gtk_button_new_with_label(label.c_str());
    // One target per button, freed by the destroy notify when the handler is disconnected, which
    // happens at the latest when the button is finalized.
    auto* target = new ButtonTarget{notice, index};
    g_signal_connect_data(
        button, "clicked", G_CALLBACK(on_button_clicked), target,
        [](gpointer p, GClosure*) { delete static_cast<ButtonTarget*>(p); }, GConnectFlags(0));
    return button;
}

GtkWidget* build_row(const NoticeHandle& notice, const NoticeContent& content) {
    GtkWidget* row =
        GTK_WIDGET(g_object_new(GTK_TYPE_BOX, "orientation", GTK_ORIENTATION_HORIZONTAL, "spacing",
                                12, "accessible-role", role_of(content.kind), nullptr));
    set_accessible_name(row, content.title);
    // Right to left whatever the desktop's direction: the first child appended, the icon, sits at
    // the right, and the buttons come last, at the left.
    gtk_widget_set_direction(row, GTK_TEXT_DIR_RTL);
    gtk_widget_add_css_class(row, "notice");
    gtk_widget_add_css_class(row, css_class_of(content.kind));

    GtkWidget* icon = gtk_image_new_from_icon_name(icon_of(content.kind));
    gtk_widget_add_css_class(icon, "notice-icon");
    gtk_box_append(GTK_BOX(row), icon);

    GtkWidget* words = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
    gtk_widget_set_hexpand(words, TRUE);
    gtk_widget_set_valign(words, GTK_ALIGN_CENTER);
    GtkWidget* title = gtk_label_new(right_to_left_paragraph(content.title).c_str());
    gtk_widget_add_css_class(title, "heading");
    gtk_label_set_xalign(GTK_LABEL(title), 0);
    gtk_label_set_wrap(GTK_LABEL(title), TRUE);
    gtk_box_append(GTK_BOX(words), title);
    notice->title = GTK_LABEL(title);
    GtkWidget* text = gtk_label_new(right_to_left_paragraph(content.text).c_str());
    gtk_label_set_xalign(GTK_LABEL(text), 0);
    gtk_label_set_wrap(GTK_LABEL(text), TRUE);
    gtk_label_set_wrap_mode(GTK_LABEL(text), PANGO_WRAP_WORD_CHAR);
    gtk_label_set_selectable(GTK_LABEL(text), TRUE);
    // An empty text hides its label, leaving the title alone in the vertically centred box.
    gtk_widget_set_visible(text, !content.text.empty());
    gtk_box_append(GTK_BOX(words), text);
    notice->text = GTK_LABEL(text);
    if (content.progress) {
        GtkWidget* bar = gtk_progress_bar_new();
        // The bar carries the title as its accessible name.
        set_accessible_name(bar, content.title);
        gtk_box_append(GTK_BOX(words), bar);
        notice->progress = GTK_PROGRESS_BAR(bar);
    }
    gtk_box_append(GTK_BOX(row), words);

    for (size_t i = 0; i < content.buttons.size(); ++i) {
        GtkWidget* button = notice_button(content.buttons[i].label, notice, static_cast<int>(i));
        gtk_widget_set_valign(button, GTK_ALIGN_CENTER);
        if (content.buttons[i].suggested) gtk_widget_add_css_class(button, "suggested-action");
        gtk_box_append(GTK_BOX(row), button);
    }
    if (content.closable) {
        // Index -1 marks the close button, which runs on_dismissed.
        GtkWidget* close = notice_button("", notice, -1);
        gtk_button_set_icon_name(GTK_BUTTON(close), "window-close-symbolic");
        gtk_widget_set_tooltip_text(close, CLOSE_WORD);
        set_accessible_name(close, CLOSE_WORD);
        gtk_widget_add_css_class(close, "flat");
        gtk_widget_add_css_class(close, "circular");
        gtk_widget_set_valign(close, GTK_ALIGN_CENTER);
        gtk_box_append(GTK_BOX(row), close);
    }
    return row;
}

// The toast's widget over the page, found by the toast it shows.
GtkWidget* toast_widget(const Notices& notices) {
    // Returns the overlay's first child whose CSS name is "toast", or null when there is none.
    for (GtkWidget* child = gtk_widget_get_first_child(GTK_WIDGET(notices.toasts));
         child != nullptr; child = gtk_widget_get_next_sibling(child)) {
        if (std::string_view(gtk_widget_get_css_name(child)) == "toast") return child;
    }
    return nullptr;
}

gboolean on_toast_due(gpointer data) {
    Notices& notices = *static_cast<Notices*>(data);
    // The source ends by returning G_SOURCE_REMOVE; its id is forgotten before the re-arm below
    // stores a new one.
    notices.toast_due.forget();
    // The toast stays while the pointer or the keyboard is on it, and is looked at again soon.
    GtkWidget* widget = toast_widget(notices);
    if (widget != nullptr && (gtk_widget_get_state_flags(widget) &
                              (GTK_STATE_FLAG_PRELIGHT | GTK_STATE_FLAG_FOCUS_WITHIN)) != 0) {
        // Checked again every second for as long as it is hovered or holds focus.
        notices.toast_due.reset(g_timeout_add_seconds(1, on_toast_due, data));
    } else if (notices.shown_toast != nullptr) {
        // The dismissal emits "dismissed", whose handler moves the toast to leaving.
        adw_toast_dismiss(notices.shown_toast);
    }
    return G_SOURCE_REMOVE;
}

// The time a toast stays runs from its last change.
void start_toast_time(Notices& notices) {
    // reset replaces any running timer, so a toast changed at 4 seconds stays until 9.
    notices.toast_due.reset(g_timeout_add_seconds(TOAST_SECONDS, on_toast_due, &notices));
}

std::string toast_title(const Toast& toast, unsigned folded) {
    std::string title = right_to_left_paragraph(toast.title);
    // With two folded, the title gets the count 2 in Persian digits after it.
    if (folded > 0) title += " (و " + persian_number(folded) + " پیام دیگر)";
    // A toast's title is markup.
    GCharPtr markup(g_markup_escape_text(title.c_str(), -1));
    return markup.get();
}

// The shown toast says what `content` says, with its button.
void change_toast(Notices& notices, Toast content) {
    AdwToast* toast = notices.shown_toast;
    // show_toast has already counted the toast being replaced, so the title includes it.
    adw_toast_set_title(toast, toast_title(content, notices.toasts_folded).c_str());
    // nullptr removes the old button when the new content has none.
    adw_toast_set_button_label(toast, content.button.empty() ? nullptr : content.button.c_str());
    notices.toast_action = std::move(content.on_click);
    start_toast_time(notices);
    name_buttons_plainly(GTK_WIDGET(notices.toasts));
}

void show_new_toast(Notices& notices, Toast content);

// The toast that left has gone from the screen: the one that waited takes its place.
void on_toast_gone(gpointer data, GObject* toast) {
    Notices& notices = *static_cast<Notices*>(data);
    // Only the toast currently marked as leaving counts; a notify for any other is stale.
    if (notices.leaving_toast != reinterpret_cast<AdwToast*>(toast)) return;
    notices.leaving_toast = nullptr;
    if (notices.waiting_toast) {
        Toast waiting = std::move(*notices.waiting_toast);
        notices.waiting_toast.reset();
        // toasts_folded counts the toasts that replaced one another while waiting: three arriving
        // during a leave show the last with the count 2.
        show_new_toast(notices, std::move(waiting));
    }
}

// The shown toast is on its way out: what comes now waits until it has gone.
void let_toast_go(Notices& notices) {
    // shown_toast is cleared first, so any show_toast from now on waits instead of changing the
    // leaving toast.
    AdwToast* toast = std::exchange(notices.shown_toast, nullptr);
    notices.toast_action = nullptr;
    notices.toast_due.reset();
    notices.toasts_folded = 0;
    // Its widget leaves with an animation, and only the toast's end tells when that is over.
    notices.leaving_toast = toast;
    // Fires when the toast object is finalized; the destructor removes the reference if Notices
    // goes first.
    g_object_weak_ref(G_OBJECT(toast), on_toast_gone, &notices);
}

void on_toast_dismissed(AdwToast* toast, gpointer data) {
    Notices& notices = *static_cast<Notices*>(data);
    // A dismissal that comes after let_toast_go already ran, as from the button handler, finds
    // another shown_toast and is ignored.
    if (notices.shown_toast == toast) let_toast_go(notices);
}

// libadwaita dismisses the toast once its button's signal has returned; the action may show
// another toast meanwhile, which then waits for this one to go.
void on_toast_button(AdwToast* toast, gpointer data) {
    Notices& notices = *static_cast<Notices*>(data);
    if (notices.shown_toast != toast) return;
    // Moved out before let_toast_go clears toast_action; it runs last and nothing touches notices
    // after it, because it may end them.
    std::function<void()> action = std::move(notices.toast_action);
    let_toast_go(notices);
    // May end the page, and the notices with it.
    if (action) action();
}

void show_new_toast(Notices& notices, Toast content) {
    AdwToast* toast = adw_toast_new(toast_title(content, notices.toasts_folded).c_str());
    // The program's own time decides when it goes: it runs again from each change.
    adw_toast_set_timeout(toast, 0);
    if (!content.button.empty()) adw_toast_set_button_label(toast, content.button.c_str());
    notices.toast_action = std::move(content.on_click);
    // Both handlers get &notices as their data, which is how the destructor disconnects them.
    g_signal_connect(toast, "button-clicked", G_CALLBACK(on_toast_button), &notices);
    g_signal_connect(toast, "dismissed", G_CALLBACK(on_toast_dismissed), &notices);
    notices.shown_toast = toast;
    // The overlay owns the toast from here, so shown_toast is a borrowed pointer whose end is
    // learnt through the weak reference.
    adw_toast_overlay_add_toast(notices.toasts, toast);
    start_toast_time(notices);
    // The toast's widget is made as it is shown, which, with no other toast there, is at once.
    name_buttons_plainly(GTK_WIDGET(notices.toasts));
}

}  // namespace

Notices::~Notices() {
    // The bars go with the page; handles kept elsewhere learn it.
    for (const NoticeHandle& notice : standing) {
        // Rows are not removed here; they go with the page's widgets, and handles kept elsewhere
        // now report closed.
        notice->notices = nullptr;
        notice->row = nullptr;
    }
    // Disconnected so signals from toasts that outlive the Notices no longer reach it.
    if (shown_toast != nullptr) g_signal_handlers_disconnect_by_data(shown_toast, this);
    if (leaving_toast != nullptr) {
        g_signal_handlers_disconnect_by_data(leaving_toast, this);
        g_object_weak_unref(G_OBJECT(leaving_toast), on_toast_gone, this);
    }
}

GtkWidget* attach_notices(Page& page, GtkWidget* content) {
    Notices& notices = page.notices;
    GtkWidget* area = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_widget_add_css_class(area, "notices");
    GtkWidget* more = gtk_button_new();
    gtk_widget_add_css_class(more, "notices-more");
    gtk_widget_add_css_class(more, "flat");
    gtk_widget_set_visible(more, FALSE);
    g_signal_connect(more, "clicked", G_CALLBACK(on_more_clicked), &notices);
    gtk_box_append(GTK_BOX(area), more);
    // Bars are later prepended in front of the counting line, which stays at the bottom of the
    // area.
    gtk_box_append(page.bars, area);
    notices.area = GTK_BOX(area);
    notices.more = GTK_BUTTON(more);

    GtkWidget* overlay = adw_toast_overlay_new();
    // The caller puts the returned overlay in the page in place of content.
    adw_toast_overlay_set_child(ADW_TOAST_OVERLAY(overlay), content);
    notices.toasts = ADW_TOAST_OVERLAY(overlay);
    return overlay;
}

NoticeHandle show_notice(Page& page, NoticeContent content) {
    Notices& notices = page.notices;
    auto notice = std::make_shared<Notice>();
    notice->notices = &notices;
    // The row is built before the buttons are moved out, since build_row reads their labels.
    notice->row = build_row(notice, content);
    notice->buttons = std::move(content.buttons);
    notice->on_dismissed = std::move(content.on_dismissed);
    gtk_box_prepend(notices.area, notice->row);
    notices.standing.insert(notices.standing.begin(), notice);
    lay_out(notices);
    return notice;
}

void show_toast(Page& page, Toast content) {
    Notices& notices = page.notices;
    if (notices.shown_toast != nullptr) {
        // The shown toast counts the one it replaces: A shown, then B arrives, and A's place shows
        // B with the count 1.
        ++notices.toasts_folded;
        change_toast(notices, std::move(content));
    } else if (notices.leaving_toast != nullptr) {
        // The first toast to wait counts nothing, because the leaving one is not folded; each
        // later one that replaces it counts one.
        if (notices.waiting_toast) ++notices.toasts_folded;
        notices.waiting_toast = std::move(content);
    } else {
        show_new_toast(notices, std::move(content));
    }
}

void set_notice_text(const NoticeHandle& notice, const std::string& text) {
    if (!notice_open(notice)) return;
    // Like the other setters, this does nothing on a closed notice.
    gtk_label_set_text(notice->text, right_to_left_paragraph(text).c_str());
    gtk_widget_set_visible(GTK_WIDGET(notice->text), !text.empty());
}

void set_notice_title(const NoticeHandle& notice, const std::string& title) {
    if (!notice_open(notice)) return;
    gtk_label_set_text(notice->title, right_to_left_paragraph(title).c_str());
    // The row's accessible name follows the title so that screen readers read the new one.
    set_accessible_name(notice->row, title);
}

void set_notice_progress(const NoticeHandle& notice, double fraction) {
    if (!notice_open(notice) || notice->progress == nullptr) return;
    if (fraction < 0) {
        // Each call with a fraction below 0 moves the bar one pulse step.
        gtk_progress_bar_pulse(notice->progress);
    } else {
        gtk_progress_bar_set_fraction(notice->progress, fraction);
    }
}

void close_notice(const NoticeHandle& notice) {
    if (!notice_open(notice)) return;
    // Both fields are cleared before anything else runs, so notice_open is already false if the
    // removal re-enters.
    Notices& notices = *std::exchange(notice->notices, nullptr);
    gtk_box_remove(notices.area, std::exchange(notice->row, nullptr));
    std::erase(notices.standing, notice);
    lay_out(notices);
}

bool notice_open(const NoticeHandle& notice) {
    return notice && notice->notices != nullptr;
}

std::string write_problem_text(platform::WriteProblem problem, int error,
                               const std::string& folder_name) {
    using platform::WriteProblem;
    switch (problem) {
        case WriteProblem::no_space:
            return "جای خالی دیسک تمام شده است.";
        case WriteProblem::no_permission:
            return "برنامه اجازهٔ نوشتن در " + folder_name + " را ندارد.";
        case WriteProblem::read_only:
            return "دیسکی که " + folder_name + " روی آن است فقط خواندنی است.";
        case WriteProblem::folder_missing:
            return folder_name + " پیدا نشد و ساخته هم نشد.";
        case WriteProblem::not_a_folder:
            return "جای " + folder_name +
                   " را پرونده‌ای گرفته است که پوشه نیست.";
        case WriteProblem::other:
            break;
    }
    // The errno is only shown for the other case, and not when it is 0.
    if (error == 0) return "نوشتن پرونده با خطا روبه‌رو شد.";
    return "نوشتن پرونده با خطا روبه‌رو شد (کد " +
           std::to_string(error) + ").";
}

}  // namespace tarno_vesk
