#include "webview/web_view.hpp"

#include <enchant.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/files.hpp"

namespace tarno_vesk {
namespace {

// The user's language from the environment, as a language tag ("fa-IR").
std::string preferred_language() {
    for (const char* const* name = g_get_language_names(); *name != nullptr; ++name) {
        std::string tag = *name;
        if (tag == "C" || tag == "POSIX" || tag.find_first_of(".@") != std::string::npos) {
            continue;
        }
        for (char& c : tag)
            c = c == '_' ? '-' : c;
        return tag;
    }
    return {};
}

// What the spell checker knows: Persian, and the language of the desktop's locale ("en_US"),
// as the dictionaries (enchant's) are named. Languages without a dictionary are left out by
// the engine.
std::vector<std::string> spelling_languages() {
    std::vector<std::string> languages = {"fa"};
    for (const char* const* name = g_get_language_names(); *name != nullptr; ++name) {
        std::string locale = *name;
        if (locale == "C" || locale == "POSIX" || locale.find_first_of(".@") != std::string::npos) {
            continue;
        }
        if (locale != "fa" && !locale.starts_with("fa_")) languages.push_back(locale);
        break;
    }
    return languages;
}

}  // namespace

Engine create_engine(const std::string& profile_folder, bool gpu_rendering) {
    Engine engine;
    engine.profile_folder = profile_folder;
    engine.gpu_rendering = gpu_rendering;
    engine.held = std::make_shared<HeldSettings>(load_held_settings(profile_folder));
    std::string data = platform::path_join(profile_folder, "data");
    std::string cache = platform::path_join(profile_folder, "cache");
    engine.session.reset(webkit_network_session_new(data.c_str(), cache.c_str()));
    // The session's folders do not keep cookies by themselves; a cookie file does.
    std::string cookies = platform::path_join(profile_folder, "cookies.sqlite");
    webkit_cookie_manager_set_persistent_storage(
        webkit_network_session_get_cookie_manager(engine.session.get()), cookies.c_str(),
        WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);

    engine.context.reset(webkit_web_context_new());
    if (std::string language = preferred_language(); !language.empty()) {
        const char* languages[] = {language.c_str(), nullptr};
        webkit_web_context_set_preferred_languages(engine.context.get(), languages);
    }
    // WebKitGTK leaves spell checking off; typing is checked here as a browser checks it.
    std::vector<std::string> spelling = spelling_languages();
    std::vector<const char*> spelling_names;
    for (const auto& language : spelling)
        spelling_names.push_back(language.c_str());
    spelling_names.push_back(nullptr);
    webkit_web_context_set_spell_checking_enabled(engine.context.get(), TRUE);
    webkit_web_context_set_spell_checking_languages(engine.context.get(), spelling_names.data());
    return engine;
}

std::vector<std::string> spell_checking_languages(WebKitWebContext* context) {
    std::vector<std::string> languages;
    const char* const* names = webkit_web_context_get_spell_checking_languages(context);
    for (; names != nullptr && *names != nullptr; ++names)
        languages.emplace_back(*names);
    return languages;
}

// The engine's spell checker cannot be reached from here; a broker of the program's own writes
// the same files the engine's reads.
void add_to_personal_dictionary(const std::vector<std::string>& languages,
                                const std::string& word) {
    std::unique_ptr<EnchantBroker, void (*)(EnchantBroker*)> broker(enchant_broker_init(),
                                                                    enchant_broker_free);
    if (!broker) return;
    for (const std::string& language : languages) {
        EnchantDict* dictionary = enchant_broker_request_dict(broker.get(), language.c_str());
        if (dictionary == nullptr) continue;  // no dictionary: the engine checks nothing there
        if (enchant_dict_check(dictionary, word.data(), static_cast<ssize_t>(word.size())) != 0) {
            enchant_dict_add(dictionary, word.data(), static_cast<ssize_t>(word.size()));
        }
        enchant_broker_free_dict(broker.get(), dictionary);
    }
}

WebKitWebView* new_web_view(const Engine& engine, WebKitUserContentManager* content) {
    auto settings = adopt(webkit_settings_new());
    webkit_settings_set_enable_developer_extras(settings.get(), FALSE);
    webkit_settings_set_enable_javascript(settings.get(), TRUE);
    webkit_settings_set_media_playback_requires_user_gesture(settings.get(), FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings.get(), FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), FALSE);
    if (!engine.gpu_rendering) {
        webkit_settings_set_hardware_acceleration_policy(settings.get(),
                                                         WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }
    // Autoplay needs the site policy as well as the setting.
    auto policies = adopt(
        webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr));
    return WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", engine.context.get(),
                                        "network-session", engine.session.get(), "settings",
                                        settings.get(), "user-content-manager", content,
                                        "website-policies", policies.get(), nullptr));
}

}  // namespace tarno_vesk
