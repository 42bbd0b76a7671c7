#include "webview/notices.hpp"

#include <utility>

namespace tarno_vesk {

struct Notice {
    GtkBox* area = nullptr;
    GtkWidget* row = nullptr;  // null once the notice has gone
    GtkLabel* text = nullptr;
    GtkProgressBar* progress = nullptr;
    std::vector<NoticeButton> buttons;
    std::function<void()> on_dismissed;
};

namespace {

constexpr const char* AREA_KEY = "tarno-vesk-notices";
constexpr const char* CLOSE = "بستن";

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

// What a button of a notice needs when it is clicked: the notice, which may be gone by then.
struct ButtonTarget {
    std::weak_ptr<Notice> notice;
    int index = -1;  // -1: the close button
};

void on_button_clicked(GtkButton*, gpointer data) {
    const ButtonTarget& target = *static_cast<ButtonTarget*>(data);
    NoticeHandle notice = target.notice.lock();
    if (!notice || notice->row == nullptr) return;
    std::function<void()> action;
    bool closes = true;
    if (target.index < 0) {
        action = notice->on_dismissed;
    } else {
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
    auto* target = new ButtonTarget{notice, index};
    g_signal_connect_data(
        button, "clicked", G_CALLBACK(on_button_clicked), target,
        [](gpointer p, GClosure*) { delete static_cast<ButtonTarget*>(p); }, GConnectFlags(0));
    return button;
}

GtkWidget* build_row(const NoticeHandle& notice, const NoticeContent& content) {
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
    gtk_widget_set_direction(row, GTK_TEXT_DIR_RTL);
    gtk_widget_add_css_class(row, "notice");
    gtk_widget_add_css_class(row, css_class_of(content.kind));

    gtk_box_append(GTK_BOX(row), gtk_image_new_from_icon_name(icon_of(content.kind)));

    GtkWidget* words = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
    gtk_widget_set_hexpand(words, TRUE);
    gtk_widget_set_valign(words, GTK_ALIGN_CENTER);
    GtkWidget* title = gtk_label_new(content.title.c_str());
    gtk_widget_add_css_class(title, "heading");
    gtk_label_set_xalign(GTK_LABEL(title), 0);
    gtk_label_set_wrap(GTK_LABEL(title), TRUE);
    gtk_box_append(GTK_BOX(words), title);
    GtkWidget* text = gtk_label_new(content.text.c_str());
    gtk_label_set_xalign(GTK_LABEL(text), 0);
    gtk_label_set_wrap(GTK_LABEL(text), TRUE);
    gtk_label_set_wrap_mode(GTK_LABEL(text), PANGO_WRAP_WORD_CHAR);
    gtk_label_set_selectable(GTK_LABEL(text), TRUE);
    gtk_widget_set_visible(text, !content.text.empty());
    gtk_box_append(GTK_BOX(words), text);
    notice->text = GTK_LABEL(text);
    if (content.progress) {
        GtkWidget* bar = gtk_progress_bar_new();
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
        GtkWidget* close = notice_button("", notice, -1);
        gtk_button_set_icon_name(GTK_BUTTON(close), "window-close-symbolic");
        gtk_widget_set_tooltip_text(close, CLOSE);
        gtk_widget_add_css_class(close, "flat");
        gtk_widget_add_css_class(close, "circular");
        gtk_widget_set_valign(close, GTK_ALIGN_CENTER);
        gtk_box_append(GTK_BOX(row), close);
    }
    return row;
}

}  // namespace

void attach_notices(WebKitWebView* web_view, GtkBox* content, int position) {
    GtkWidget* area = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_widget_add_css_class(area, "notices");
    GtkWidget* before = gtk_widget_get_first_child(GTK_WIDGET(content));
    for (int i = 1; i < position && before != nullptr; ++i)
        before = gtk_widget_get_next_sibling(before);
    gtk_box_insert_child_after(content, area, position == 0 ? nullptr : before);
    g_object_set_data(G_OBJECT(web_view), AREA_KEY, area);
}

NoticeHandle show_notice(WebKitWebView* web_view, NoticeContent content) {
    auto* area = static_cast<GtkBox*>(g_object_get_data(G_OBJECT(web_view), AREA_KEY));
    auto notice = std::make_shared<Notice>();
    if (area == nullptr) return notice;
    notice->area = area;
    GtkWidget* row = build_row(notice, content);
    notice->buttons = std::move(content.buttons);
    notice->on_dismissed = std::move(content.on_dismissed);
    notice->row = row;
    // The row keeps its notice alive; once the row is gone, so is the notice.
    g_object_set_data_full(G_OBJECT(row), "notice", new NoticeHandle(notice), [](gpointer p) {
        auto* handle = static_cast<NoticeHandle*>(p);
        (*handle)->row = nullptr;
        delete handle;
    });
    gtk_box_prepend(area, row);
    return notice;
}

void set_notice_text(const NoticeHandle& notice, const std::string& text) {
    if (!notice_open(notice)) return;
    gtk_label_set_text(notice->text, text.c_str());
    gtk_widget_set_visible(GTK_WIDGET(notice->text), !text.empty());
}

void set_notice_progress(const NoticeHandle& notice, double fraction) {
    if (!notice_open(notice) || notice->progress == nullptr) return;
    if (fraction < 0) {
        gtk_progress_bar_pulse(notice->progress);
    } else {
        gtk_progress_bar_set_fraction(notice->progress, fraction);
    }
}

void close_notice(const NoticeHandle& notice) {
    if (!notice_open(notice)) return;
    GtkWidget* row = std::exchange(notice->row, nullptr);
    gtk_box_remove(notice->area, row);
}

bool notice_open(const NoticeHandle& notice) {
    return notice && notice->row != nullptr;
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
    if (error == 0) return "نوشتن پرونده با خطا روبه‌رو شد.";
    return "نوشتن پرونده با خطا روبه‌رو شد (کد " +
           std::to_string(error) + ").";
}

}  // namespace tarno_vesk
