/*
 * Reads and rewrites the text of the print settings through GLib key files. parse turns a text
 * into a key file, or null when it is empty or unreadable, and to_text writes one back. The public
 * functions read or set the program's own boolean in its own group. with_job_choices starts from
 * GTK's newly chosen key file and carries over, from the old text, that boolean and, on request,
 * the earlier page set-up. Each call works on key files of its own, so calls share no state.
 */
#include "settings/print_choices.hpp"

#include <glib.h>

#include <memory>

#include "glib/gobject_ptr.hpp"

namespace tarno_vesk {
namespace {

// The program's own choice, beside GTK's groups in the same file.
constexpr const char* OWN_GROUP = "Tarno Vesk";
constexpr const char* DIRECT_KEY = "print-without-dialog";

// The text read as a key file, or nothing where it cannot be.
GKeyFilePtr parse(const std::string& text) {
    GKeyFilePtr keys(g_key_file_new());
    // An empty text gives null rather than an empty key file, so callers treat it like an
    // unreadable one; comments are kept so a rewrite does not lose them.
    if (text.empty() || !g_key_file_load_from_data(keys.get(), text.data(), text.size(),
                                                   G_KEY_FILE_KEEP_COMMENTS, nullptr)) {
        return nullptr;
    }
    return keys;
}

std::string to_text(GKeyFile* keys) {
    gsize size = 0;
    // Errors are not collected; a null result becomes an empty string.
    GCharPtr text(g_key_file_to_data(keys, &size, nullptr));
    return text ? std::string(text.get(), size) : std::string();
}

void copy_group(GKeyFile* from, GKeyFile* to, const char* group) {
    // Values are copied as their raw text, so nothing is reinterpreted on the way; a group missing
    // from `from` copies nothing.
    gchar** keys = g_key_file_get_keys(from, group, nullptr, nullptr);
    for (gchar** key = keys; key != nullptr && *key != nullptr; ++key) {
        if (gchar* value = g_key_file_get_value(from, group, *key, nullptr)) {
            g_key_file_set_value(to, group, *key, value);
            g_free(value);
        }
    }
    g_strfreev(keys);
}

}  // namespace

bool prints_without_dialog(const std::string& kept) {
    GKeyFilePtr keys = parse(kept);
    // g_key_file_get_boolean gives false for a missing group or key, or a value that is not a
    // boolean, so each of these reads as "with the dialog".
    return keys && g_key_file_get_boolean(keys.get(), OWN_GROUP, DIRECT_KEY, nullptr);
}

std::string with_print_without_dialog(const std::string& kept, bool direct) {
    GKeyFilePtr keys = parse(kept);
    if (!keys) keys.reset(g_key_file_new());
    g_key_file_set_boolean(keys.get(), OWN_GROUP, DIRECT_KEY, direct);
    return to_text(keys.get());
}

std::string with_job_choices(const std::string& kept, const std::string& chosen, bool page_paper) {
    GKeyFilePtr keys = parse(chosen);
    // When `kept` cannot be read, the block below is skipped and `chosen` is written back as it
    // is, including any own group it holds.
    if (!keys) return kept;
    if (GKeyFilePtr old = parse(kept)) {
        // The own group from `chosen` is dropped first, so only the value from `kept` survives,
        // and none at all when `kept` lacks the key.
        g_key_file_remove_group(keys.get(), OWN_GROUP, nullptr);
        if (page_paper) {
            g_key_file_remove_group(keys.get(), PAGE_SETUP_GROUP, nullptr);
            copy_group(old.get(), keys.get(), PAGE_SETUP_GROUP);
        }
        if (g_key_file_has_key(old.get(), OWN_GROUP, DIRECT_KEY, nullptr)) {
            g_key_file_set_boolean(
                keys.get(), OWN_GROUP, DIRECT_KEY,
                g_key_file_get_boolean(old.get(), OWN_GROUP, DIRECT_KEY, nullptr));
        }
    }
    return to_text(keys.get());
}

}  // namespace tarno_vesk
