// The choices pages change while the program runs: the answers to sites' permission questions
// and the print choices. They are read from the profile folder once, when the program starts;
// after that the program changes them here and the file work writes them behind, each write
// with the whole of them as they were at that change, in the order of the changes. So the main
// loop never reads back a file whose write may still wait in the file work behind a large
// backup, and never waits on the disk for them.
#pragma once

#include <string>

#include "settings/permission_store.hpp"

namespace tarno_vesk {

class FileWork;

struct HeldSettings {
    std::string folder;  // the profile folder they are kept in
    PermissionStore permissions;
    std::string print_choices;  // the text of the print settings file; empty when there is none
    // The folder the user last chose a file in for the application's own fields, in this run.
    std::string last_chosen_folder;
};

// What `profile_folder` keeps; a missing or broken file holds nothing.
HeldSettings load_held_settings(const std::string& profile_folder);

// Writes the permission answers as `held` has them now, behind whatever the file work holds.
void keep_permissions(FileWork& work, const HeldSettings& held);

// Holds `text` as the print choices and writes it behind.
void keep_print_choices(FileWork& work, HeldSettings& held, std::string text);

}  // namespace tarno_vesk
