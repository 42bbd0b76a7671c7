/*
 * Keeps a list of reasons in a GLib key file in the profile folder. keep_ending_failure reads what
 * is there, adds one reason at the end and writes the whole list back through
 * platform::replace_file. take_ending_failures reads the list and then removes the file, so each
 * reason is told by one start only. Both read through read_reasons.
 */
#include "bridge/ending_failures.hpp"

#include <glib.h>
#include <unistd.h>

#include <memory>

#include "glib/gobject_ptr.hpp"

#include "platform/files.hpp"

namespace tarno_vesk {
namespace {

constexpr const char* GROUP = "Unsaved at the end";
constexpr const char* KEY = "reasons";

std::vector<std::string> read_reasons(const std::string& file) {
    std::vector<std::string> reasons;
    auto text = platform::read_whole_file(file);
    GKeyFilePtr keys(g_key_file_new());
    // A missing file, or one that is not a key file, gives an empty list rather than an error, so
    // the next keep writes a file holding only its new reason.
    if (!text || !g_key_file_load_from_data(keys.get(), text->data(), text->size(), G_KEY_FILE_NONE,
                                            nullptr)) {
        return reasons;
    }
    // Without the group or key this is null; the loop's null check and g_strfreev both handle that
    // case.
    gchar** list = g_key_file_get_string_list(keys.get(), GROUP, KEY, nullptr, nullptr);
    for (gchar** reason = list; reason != nullptr && *reason != nullptr; ++reason)
        if (**reason != '\0') reasons.emplace_back(*reason);
    g_strfreev(list);
    return reasons;
}

}  // namespace

bool keep_ending_failure(const std::string& profile_folder, std::string_view reason) {
    const std::string file = platform::path_join(profile_folder, ENDING_FAILURES_FILE);
    std::vector<std::string> reasons = read_reasons(file);
    reasons.emplace_back(reason);
    // The pointers borrow from `reasons`, which must stay alive until the key file has copied
    // them; the list's length is passed, so no terminating null is added.
    std::vector<const gchar*> list;
    for (const std::string& each : reasons)
        list.push_back(each.c_str());
    GKeyFilePtr keys(g_key_file_new());
    g_key_file_set_string_list(keys.get(), GROUP, KEY, list.data(), list.size());
    gsize size = 0;
    GCharPtr text(g_key_file_to_data(keys.get(), &size, nullptr));
    return text && platform::replace_file(file, std::string_view(text.get(), size));
}

std::vector<std::string> take_ending_failures(const std::string& profile_folder) {
    const std::string file = platform::path_join(profile_folder, ENDING_FAILURES_FILE);
    // Read before the unlink; the unlink's result is not looked at.
    std::vector<std::string> reasons = read_reasons(file);
    ::unlink(file.c_str());
    return reasons;
}

}  // namespace tarno_vesk
