// The engine the window's pages run in: one web context and one network session over the
// profile folder, made once at start and kept for the whole run, and the web views made with
// them, with the settings every page of the program gets.
#pragma once

#include <webkit/webkit.h>

#include <memory>
#include <string>
#include <vector>

#include "glib/gobject_ptr.hpp"
#include "settings/held_settings.hpp"

namespace tarno_vesk {

struct Engine {
    std::string profile_folder;
    GObjectPtr<WebKitWebContext> context;
    GObjectPtr<WebKitNetworkSession> session;
    bool gpu_rendering = true;  // false: pages are composited on the processor
    // The print choices and permission answers, read once here and held for every page.
    std::shared_ptr<HeldSettings> held;
};

// The context and session over `profile_folder`: cookies, local storage and caches persist
// there from one run to the next.
Engine create_engine(const std::string& profile_folder, bool gpu_rendering);

// A new web view of `engine` whose pages run the scripts of `content`: scripts on, no zoom,
// no developer tools, no swipe navigation, no windows opened by pages, media that may play by
// itself.
WebKitWebView* new_web_view(const Engine& engine, WebKitUserContentManager* content);

// The languages `context` checks spelling in, as enchant names its dictionaries ("fa").
std::vector<std::string> spell_checking_languages(WebKitWebContext* context);

// Adds `word` to the user's personal dictionary of each of `languages` that does not know it
// yet, where enchant keeps it for every program of the user ($XDG_CONFIG_HOME/enchant/fa.dic,
// and its providers' own lists, such as aspell's ~/.aspell.fa.pws). The engine's spell checker
// reads those files again when they change, in this run, and at the start of the next. Works on
// the disk: for the file work.
void add_to_personal_dictionary(const std::vector<std::string>& languages, const std::string& word);

}  // namespace tarno_vesk
