/*
 * Registers one script with the content manager, injected into every frame at document start in
 * the program's own script world.
 */
#include "webview/stray_drops.hpp"

#include <string>

#include "webview/channel.hpp"
#include "webview/page.hpp"

namespace tarno_vesk {

extern const std::string_view STRAY_DROPS_SCRIPT;

void attach_stray_drops(Page&, WebKitUserContentManager* content) {
    // A string_view need not end in a null character; this copy does.
    std::string source(STRAY_DROPS_SCRIPT);
    WebKitUserScript* script = webkit_user_script_new_for_world(
        source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, PROGRAM_SCRIPT_WORLD, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
}

}  // namespace tarno_vesk
