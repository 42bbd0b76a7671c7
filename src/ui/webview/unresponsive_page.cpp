#include "webview/unresponsive_page.hpp"

#include <string>

#include "webview/page.hpp"

namespace tarno_vesk {
namespace {

// The engine calls a web process unresponsive after it has not answered for a few seconds; a
// page busy that much longer is asked about.
constexpr guint ASK_AFTER_SECONDS = 10;
// After "wait", the question comes back if the page still does not answer.
constexpr guint ASK_AGAIN_AFTER_SECONDS = 30;

// The formatter miscounts the width of the zero-width non-joiner.
// clang-format off
constexpr const char* QUESTION = "صفحه پاسخ نمی‌دهد";
constexpr const char* EXPLANATION =
    "ممکن است کمی بعد دوباره پاسخ دهد. اگر نمی‌خواهید منتظر بمانید، صفحه را دوباره "
    "بارگذاری کنید؛ کارهای ذخیره‌نشدهٔ این صفحه از دست می‌رود.";
constexpr const char* WAIT = "منتظر ماندن";
constexpr const char* RELOAD = "بارگذاری دوبارهٔ صفحه";
// clang-format on

gboolean on_ask_due(gpointer data);

void ask_after(Page& page, guint seconds) {
    page.unresponsive_page.ask_later.reset(g_timeout_add_seconds(seconds, on_ask_due, &page));
}

// Ends the web process that does not answer and loads its page anew.
void reload(Page& page) {
    const char* shown = webkit_web_view_get_uri(page.web_view);
    const std::string address = shown != nullptr ? shown : "";
    webkit_web_view_terminate_web_process(page.web_view);
    if (!address.empty()) webkit_web_view_load_uri(page.web_view, address.c_str());
}

gboolean on_ask_due(gpointer data) {
    Page& page = *static_cast<Page*>(data);
    UnresponsivePage& state = page.unresponsive_page;
    state.ask_later.forget();
    if (webkit_web_view_get_is_web_process_responsive(page.web_view)) return G_SOURCE_REMOVE;
    NoticeContent content;
    content.kind = NoticeKind::question;
    content.title = QUESTION;
    content.text = EXPLANATION;
    content.closable = false;
    content.buttons = {{WAIT, [&page] { ask_after(page, ASK_AGAIN_AFTER_SECONDS); }},
                       {RELOAD, [&page] { reload(page); }, true}};
    close_notice(state.question);
    state.question = show_notice(page, std::move(content));
    return G_SOURCE_REMOVE;
}

void on_responsive_changed(WebKitWebView* web_view, GParamSpec*, gpointer data) {
    Page& page = *static_cast<Page*>(data);
    if (!webkit_web_view_get_is_web_process_responsive(web_view)) {
        if (!page.unresponsive_page.ask_later && !notice_open(page.unresponsive_page.question)) {
            ask_after(page, ASK_AFTER_SECONDS);
        }
        return;
    }
    unresponsive_page_gone(page);
}

}  // namespace

void attach_unresponsive_page(Page& page) {
    page_connect(page, page.web_view, "notify::is-web-process-responsive",
                 G_CALLBACK(on_responsive_changed));
}

void unresponsive_page_gone(Page& page) {
    page.unresponsive_page.ask_later.reset();
    close_notice(std::exchange(page.unresponsive_page.question, nullptr));
}

}  // namespace tarno_vesk
