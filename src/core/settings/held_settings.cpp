/*
 * Loads the permission answers and print choices from the profile folder once, and posts each
 * later write to the file work with a copy of the values as they were at that change.
 */
#include "settings/held_settings.hpp"

#include "platform/files.hpp"
#include "settings/print_choices.hpp"
#include "shell/file_work.hpp"

namespace tarno_vesk {

HeldSettings load_held_settings(const std::string& profile_folder) {
    HeldSettings held;
    held.folder = profile_folder;
    held.permissions = load_permissions(profile_folder);
    held.print_choices =
        platform::read_whole_file(platform::path_join(profile_folder, PRINT_SETTINGS_FILE))
            .value_or(std::string());
    return held;
}

void keep_permissions(FileWork& work, const HeldSettings& held) {
    // The lambda holds its own copies of the folder and the store, so later changes to `held` do
    // not alter this queued write.
    work.post(
        [folder = held.folder, store = held.permissions] { save_permissions(folder, store); });
}

void keep_print_choices(FileWork& work, HeldSettings& held, std::string text) {
    held.print_choices = std::move(text);
    work.post([file = platform::path_join(held.folder, PRINT_SETTINGS_FILE),
               text = held.print_choices] { platform::replace_file(file, text); });
}

}  // namespace tarno_vesk
