#include "webview/page.hpp"

#include <memory>

#include "shell/web_address.hpp"
#include "webview/dropped_files.hpp"
#include "webview/engine_quirks.hpp"
#include "webview/file_chooser.hpp"
#include "webview/keys.hpp"
#include "webview/stray_drops.hpp"
#include "webview/web_view.hpp"
#include "window/accessible_name.hpp"

// The page's widget: it holds the page and ends it when it is disposed.
#define TV_TYPE_PAGE (tv_page_get_type())
G_DECLARE_FINAL_TYPE(TvPage, tv_page, TV, PAGE, GtkWidget)

struct _TvPage {
    GtkWidget parent_instance;
    tarno_vesk::Page* page;
};

G_DEFINE_FINAL_TYPE(TvPage, tv_page, GTK_TYPE_WIDGET)

namespace {

void tv_page_dispose(GObject* object) {
    TvPage* self = TV_PAGE(object);
    // The page's state goes while its widgets are still there: a dialog still open is answered
    // through the web view.
    delete std::exchange(self->page, nullptr);
    while (GtkWidget* child = gtk_widget_get_first_child(GTK_WIDGET(self)))
        gtk_widget_unparent(child);
    G_OBJECT_CLASS(tv_page_parent_class)->dispose(object);
}

}  // namespace

static void tv_page_class_init(TvPageClass* klass) {
    G_OBJECT_CLASS(klass)->dispose = tv_page_dispose;
    gtk_widget_class_set_layout_manager_type(GTK_WIDGET_CLASS(klass), GTK_TYPE_BIN_LAYOUT);
    gtk_widget_class_set_css_name(GTK_WIDGET_CLASS(klass), "page");
}

static void tv_page_init(TvPage* self) {
    self->page = nullptr;
}

namespace tarno_vesk {
namespace {

void add_script(WebKitUserContentManager* content, const DocumentStartScript& script) {
    std::string text(script.source);
    WebKitUserScript* user_script =
        webkit_user_script_new(text.c_str(),
                               script.main_frame_only ? WEBKIT_USER_CONTENT_INJECT_TOP_FRAME
                                                      : WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, user_script);
    webkit_user_script_unref(user_script);
}

// Each event of the top frame's document reaches the services in this order.
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    Page& page = *static_cast<Page*>(data);
    if (event == WEBKIT_LOAD_COMMITTED) {
        // What the document before posted is complete, or dropped, before the next one's texts.
        channel_document_gone(page);
        close_script_dialog(page);
        frame_origins_document_changed(page);
    }
    const bool document_changed = navigation_load_changed(page, event);
    loading_line_load_changed(page, event, page.navigation.failure_page_loading);
    if (!document_changed) return;
    update_foreign_page_bar(page);
    permissions_document_changed(page);
}

// A web process that crashed or was killed leaves a blank view.
void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                               gpointer data) {
    Page& page = *static_cast<Page*>(data);
    channel_document_gone(page);  // a text cut short by the crash never arrives
    close_script_dialog(page);
    permissions_document_gone(page);
    unresponsive_page_gone(page);
    loading_line_load_changed(page, WEBKIT_LOAD_FINISHED, false);  // that load has ended
    navigation_web_process_terminated(page, reason);
}

// window.close() takes the page away; the program decides what the window shows instead.
void on_close(WebKitWebView*, gpointer data) {
    Page& page = *static_cast<Page*>(data);
    if (page.on_close) page.on_close();
}

}  // namespace

Page::~Page() {
    // What the page handed over before it ended is carried out: taken here, not left to
    // whichever idle call would have run next.
    channel_document_gone(*this);
    if (on_end) on_end();
    g_cancellable_cancel(cancellable.get());
}

void when_page_answers(Page& page, void (*answered)(gpointer data), gpointer data) {
    struct Waiter {
        void (*answered)(gpointer);
        gpointer data;
    };
    webkit_web_view_evaluate_javascript(
        page.web_view, "0", -1, PROGRAM_SCRIPT_WORLD, nullptr, page.cancellable.get(),
        [](GObject* web_view, GAsyncResult* result, gpointer waiter_data) {
            std::unique_ptr<Waiter> waiter(static_cast<Waiter*>(waiter_data));
            GError* error = nullptr;
            GObjectPtr<JSCValue> value(webkit_web_view_evaluate_javascript_finish(
                WEBKIT_WEB_VIEW(web_view), result, &error));
            GErrorPtr failed(error);
            if (failed && g_error_matches(failed.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
            waiter->answered(waiter->data);
        },
        new Waiter{answered, data});
}

void page_connect(Page& page, gpointer instance, const char* signal, GCallback handler,
                  GConnectFlags flags) {
    gulong id = g_signal_connect_data(instance, signal, handler, &page, nullptr, flags);
    page.connections.emplace_back(instance, id);
}

Page* create_web_view(const Engine& engine, WebViewConfig config, std::string& error) {
    // WebKit would show its own error page for anything; an address that is not even a URI
    // is refused here instead, as a start-up failure the user can see in the report.
    if (!is_absolute_uri(config.address)) {
        error = "not a valid absolute URI: " + config.address;
        return nullptr;
    }

    auto* widget = TV_PAGE(g_object_new(TV_TYPE_PAGE, nullptr));
    auto* page = new Page;
    widget->page = page;
    page->widget = GTK_WIDGET(widget);
    page->profile_folder = engine.profile_folder;
    page->held = engine.held;
    page->file_work = config.file_work;
    page->on_close = std::move(config.on_close);

    auto content = adopt(webkit_user_content_manager_new());
    page->web_view = new_web_view(engine, content.get());
    if (!attach_channel(*page, content.get(), std::move(config.message_handler),
                        std::move(config.long_text_handler))) {
        error = "cannot register the page message channel";
        g_object_ref_sink(widget);
        g_object_unref(widget);
        return nullptr;
    }
    if (!attach_frame_origins(*page, content.get())) {
        error = "cannot register the frames' channel";
        g_object_ref_sink(widget);
        g_object_unref(widget);
        return nullptr;
    }
    for (const auto& script : config.document_start_scripts)
        add_script(content.get(), script);

    // The bars above the page, the page with its toasts below them.
    GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    page->bars = GTK_BOX(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0));
    gtk_box_append(GTK_BOX(column), GTK_WIDGET(page->bars));
    // What a screen reader calls the page the program shows.
    set_accessible_name(GTK_WIDGET(page->web_view), PAGE_NAME);
    gtk_widget_set_hexpand(GTK_WIDGET(page->web_view), TRUE);
    gtk_widget_set_vexpand(GTK_WIDGET(page->web_view), TRUE);
    page->stage = GTK_OVERLAY(gtk_overlay_new());
    gtk_overlay_set_child(page->stage, GTK_WIDGET(page->web_view));
    GtkWidget* shown = attach_notices(*page, GTK_WIDGET(page->stage));
    gtk_box_append(GTK_BOX(column), shown);
    gtk_widget_set_parent(column, GTK_WIDGET(widget));

    attach_loading_line(*page);
    attach_crashed_page(*page);
    attach_unresponsive_page(*page);
    attach_navigation(*page, config.address, std::move(config.forget_stored_address));
    attach_foreign_page_bar(*page);
    attach_find_bar(*page);
    attach_keys(*page, content.get());
    attach_printing(*page, content.get());
    attach_script_dialogs(*page);
    attach_context_menu(*page, content.get());
    attach_permissions(*page);
    attach_desktop_notifications(*page);
    attach_new_window_notice(*page);
    attach_file_chooser(*page);
    attach_stray_drops(*page, content.get());
    attach_dropped_files(*page, content.get());
    apply_web_view_quirks(page->web_view);
    page_connect(*page, page->web_view, "load-changed", G_CALLBACK(on_load_changed));
    page_connect(*page, page->web_view, "web-process-terminated",
                 G_CALLBACK(on_web_process_terminated));
    page_connect(*page, page->web_view, "close", G_CALLBACK(on_close));

    load_start_address(*page);
    return page;
}

}  // namespace tarno_vesk
