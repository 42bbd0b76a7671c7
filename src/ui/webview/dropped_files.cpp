#include "webview/dropped_files.hpp"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "glib/gobject_ptr.hpp"
#include "json/json_writer.hpp"
#include "shell/dropped_file_rules.hpp"
#include "webview/channel.hpp"
#include "webview/engine_quirks.hpp"
#include "webview/page.hpp"

namespace tarno_vesk {

extern const std::string_view DROPPED_FILES_SCRIPT;

namespace {

// A drop being read, file after file, until it is handed to the page.
struct Delivery {
    Page* page = nullptr;
    double x = 0, y = 0;
    std::vector<GObjectPtr<GFile>> files;
    std::string script;  // the files read so far, as the script's array
    std::uint64_t bytes = 0;
    std::uint64_t reading = 0;         // the size of the file being read, as it was asked
    std::vector<std::string> refused;  // the names of files left out for their size
};

std::string json_string(const std::string& text) {
    std::string out;
    json::append_string(out, text);
    return out;
}

std::string name_of(GFile* file) {
    GCharPtr name(g_file_get_basename(file));
    return name ? name.get() : "";
}

// Files left out are told to the user, not the page: the page never learns what else was on
// the desktop.
void tell_refused(Page& page, const std::vector<std::string>& names) {
    RefusedDropWords words = refused_drop_words(names);
    NoticeContent content;
    content.kind = NoticeKind::warning;
    content.title = std::move(words.title);
    content.text = std::move(words.text);
    show_notice(page, std::move(content));
}

void deliver(std::unique_ptr<Delivery> delivery) {
    Page& page = *delivery->page;
    if (!delivery->refused.empty()) tell_refused(page, delivery->refused);
    // A drop whose every file was left out reaches the page as no drop at all.
    if (delivery->script.empty() && !delivery->refused.empty()) return;
    std::string script = "window.tarnoVeskDeliverDroppedFiles(" + std::to_string(delivery->x) +
                         ", " + std::to_string(delivery->y) + ", [" + delivery->script + "])";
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
    // The file was measured before it was read; one that grew since is held to the limit too.
    delivery->bytes -= delivery->reading;
    if (read && !dropped_file_fits(delivery->bytes, size)) {
        delivery->refused.push_back(name_of(G_FILE(file)));
    } else if (read) {
        delivery->bytes += size;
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

// A file is read only once its size is known to fit: a disk image dropped by mistake is never
// loaded into memory. What is not a plain file (a folder, a pipe) is not read at all.
void on_measured(GObject* file, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Delivery> delivery(static_cast<Delivery*>(data));
    GError* raw = nullptr;
    GObjectPtr<GFileInfo> info = adopt(g_file_query_info_finish(G_FILE(file), result, &raw));
    GErrorPtr error(raw);
    if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;  // the page ended
    if (!info || g_file_info_get_file_type(info.get()) != G_FILE_TYPE_REGULAR) {
        read_next(std::move(delivery));
        return;
    }
    const auto size =
        static_cast<std::uint64_t>(std::max<goffset>(g_file_info_get_size(info.get()), 0));
    if (!dropped_file_fits(delivery->bytes, size)) {
        delivery->refused.push_back(name_of(G_FILE(file)));
        read_next(std::move(delivery));
        return;
    }
    delivery->reading = size;
    delivery->bytes += size;
    GCancellable* cancellable = delivery->page->cancellable.get();
    g_file_load_contents_async(G_FILE(file), cancellable, on_read, delivery.release());
}

void read_next(std::unique_ptr<Delivery> delivery) {
    if (delivery->files.empty()) {
        deliver(std::move(delivery));
        return;
    }
    GObjectPtr<GFile> file = std::move(delivery->files.front());
    delivery->files.erase(delivery->files.begin());
    GCancellable* cancellable = delivery->page->cancellable.get();
    g_file_query_info_async(
        file.get(), G_FILE_ATTRIBUTE_STANDARD_TYPE "," G_FILE_ATTRIBUTE_STANDARD_SIZE,
        G_FILE_QUERY_INFO_NONE, G_PRIORITY_DEFAULT, cancellable, on_measured, delivery.release());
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
