/*
 * Collects the origins that the injected script reports from each frame, through a script message
 * handler in the program's script world. attach_frame_origins registers the handler, injects the
 * script at document start and connects the message signal. on_frame_origin adds any origin other
 * than the top document's to page.frame_origins.others. frame_origins_document_changed empties
 * that set for each new document. asking_origin and asking_sites_of read the set.
 */
#include "webview/frame_origins.hpp"

#include "glib/gobject_ptr.hpp"
#include "webview/channel.hpp"
#include "webview/navigation.hpp"
#include "webview/page.hpp"
#include "webview/security_origin.hpp"

namespace tarno_vesk {

extern const std::string_view FRAME_ORIGINS_SCRIPT;

namespace {

constexpr const char* HANDLER_NAME = "frames";

void on_frame_origin(WebKitUserContentManager*, JSCValue* value, gpointer data) {
    Page& page = *static_cast<Page*>(data);
    // A message that is not a string gives null here, which is then counted as the opaque origin
    // "null".
    GCharPtr origin(jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr);
    std::string top = origin_of_address(webkit_web_view_get_uri(page.web_view));
    // Anything but a plain origin equal to the top document's counts as another: an opaque
    // origin ("null") could be anyone.
    std::string text = origin ? origin.get() : "null";
    if (text.empty() || text == "null" || text != top) page.frame_origins.others.insert(text);
}

}  // namespace

bool attach_frame_origins(Page& page, WebKitUserContentManager* content) {
    if (!webkit_user_content_manager_register_script_message_handler(content, HANDLER_NAME,
                                                                     PROGRAM_SCRIPT_WORLD)) {
        // If registering fails, no script is added and nothing is connected.
        return false;
    }
    // The string_view is copied into a std::string, which gives the null-terminated text the C
    // call needs.
    std::string source(FRAME_ORIGINS_SCRIPT);
    WebKitUserScript* script = webkit_user_script_new_for_world(
        source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, PROGRAM_SCRIPT_WORLD, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    // The "frames" detail matches HANDLER_NAME, so only this handler's messages arrive here.
    page_connect(page, content, "script-message-received::frames", G_CALLBACK(on_frame_origin));
    return true;
}

void frame_origins_document_changed(Page& page) {
    page.frame_origins.others.clear();
}

bool has_frames_of_other_origins(const Page& page) {
    return !page.frame_origins.others.empty();
}

std::string asking_origin(const Page& page) {
    // If any other origin is present, the asking frame cannot be known, so the result is empty.
    if (has_frames_of_other_origins(page)) return {};
    return origin_of_address(webkit_web_view_get_uri(page.web_view));
}

AskingSites asking_sites_of(const Page& page) {
    const char* uri = webkit_web_view_get_uri(page.web_view);
    return asking_sites(page.navigation.sites, uri != nullptr ? uri : "", origin_of_address(uri),
                        page.frame_origins.others);
}

}  // namespace tarno_vesk
