#include "webview/dropped_files.hpp"

#include <memory>
#include <string>
#include <vector>

#include "glib/gobject_ptr.hpp"
#include "json/json_writer.hpp"
#include "webview/channel.hpp"
#include "webview/engine_quirks.hpp"
#include "webview/page.hpp"

namespace tarno_vesk {

extern const std::string_view DROPPED_FILES_SCRIPT;

namespace {

// What a page may be handed at once: a backup of a shop, not a disk image.
constexpr goffset MAX_DROPPED_BYTES = goffset{64} << 20;

// A drop being read, file after file, until it is handed to the page.
struct Delivery {
    Page* page = nullptr;
    double x = 0, y = 0;
    std::vector<GObjectPtr<GFile>> files;
    std::string script;  // the files read so far, as the script's array
    goffset bytes = 0;
};

std::string json_string(const std::string& text) {
    std::string out;
    json::append_string(out, text);
    return out;
}

void deliver(std::unique_ptr<Delivery> delivery) {
    std::string script = "window.tarnoVeskDeliverDroppedFiles(" + std::to_string(delivery->x) +
                         ", " + std::to_string(delivery->y) + ", [" + delivery->script + "])";
    Page& page = *delivery->page;
    webkit_web_view_evaluate_javascript(page.web_view, script.c_str(), -1, PROGRAM_SCRIPT_WORLD,
                                        nullptr, page.cancellable.get(), nullptr, nullptr);
}

void read_next(std::unique_ptr<Delivery> delivery);

void on_read(GObject* file, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Delivery> delivery(static_cast<Delivery*>(data));
    char* contents = nullptr;
    gsize size = 0;
    GError* raw = nullptr;
    const bool read =
        g_file_load_contents_finish(G_FILE(file), result, &contents, &size, nullptr, &raw);
    GErrorPtr error(raw);
    if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;  // the page ended
    GCharPtr owned(contents);
    delivery->bytes += static_cast<goffset>(size);
    if (read && delivery->bytes <= MAX_DROPPED_BYTES) {
        GCharPtr name(g_file_get_basename(G_FILE(file)));
        GCharPtr type(g_content_type_guess(name.get(), reinterpret_cast<const guchar*>(contents),
                                           size, nullptr));
        GCharPtr mime(type ? g_content_type_get_mime_type(type.get()) : nullptr);
        GCharPtr base64(g_base64_encode(reinterpret_cast<const guchar*>(contents), size));
        if (!delivery->script.empty()) delivery->script += ",";
        delivery->script += "{name:" + json_string(name ? name.get() : "") +
                            ",type:" + json_string(mime ? mime.get() : "") + ",data:\"" +
                            base64.get() + "\"}";
    }
    read_next(std::move(delivery));
}

void read_next(std::unique_ptr<Delivery> delivery) {
    if (delivery->files.empty()) {
        deliver(std::move(delivery));
        return;
    }
    GObjectPtr<GFile> file = std::move(delivery->files.front());
    delivery->files.erase(delivery->files.begin());
    GCancellable* cancellable = delivery->page->cancellable.get();
    g_file_load_contents_async(file.get(), cancellable, on_read, delivery.release());
}

// Only drops from other programs: a drag the page itself started could name any file.
gboolean on_accept(GtkDropTarget*, GdkDrop* drop, gpointer) {
    return gdk_drop_get_drag(drop) == nullptr;
}

gboolean on_drop(GtkDropTarget*, const GValue* value, double x, double y, gpointer data) {
    auto delivery = std::make_unique<Delivery>();
    delivery->page = static_cast<Page*>(data);
    delivery->x = x;
    delivery->y = y;
    for (auto* item = static_cast<GSList*>(g_value_get_boxed(value)); item != nullptr;
         item = item->next) {
        GFile* file = G_FILE(item->data);
        if (g_file_is_native(file)) delivery->files.emplace_back(G_FILE(g_object_ref(file)));
    }
    read_next(std::move(delivery));
    // Taken here, so the engine neither opens the file in place of the page nor drops it.
    return TRUE;
}

}  // namespace

void attach_dropped_files(Page& page, WebKitUserContentManager* content) {
    if (engine_gives_pages_dropped_files()) return;
    std::string source(DROPPED_FILES_SCRIPT);
    WebKitUserScript* script = webkit_user_script_new_for_world(
        source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, PROGRAM_SCRIPT_WORLD, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);

    GtkDropTarget* target = gtk_drop_target_new(GDK_TYPE_FILE_LIST, GDK_ACTION_COPY);
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(target), GTK_PHASE_CAPTURE);
    gtk_widget_add_controller(GTK_WIDGET(page.web_view), GTK_EVENT_CONTROLLER(target));
    page_connect(page, target, "accept", G_CALLBACK(on_accept));
    page_connect(page, target, "drop", G_CALLBACK(on_drop));
}

}  // namespace tarno_vesk
