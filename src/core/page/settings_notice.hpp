// The notices of the program's own about its settings file, in Persian: a settings file that
// could not be read and was kept aside, and a change that could not be saved.
#pragma once

#include <string>
#include <string_view>

#include "bridge/command_handler.hpp"

namespace tarno_vesk {

struct NoticeWords {
    std::string title;  // one line
    std::string text;   // sentences, then the folder on a line of its own
};

// What the window says of `notice`. `reason` is why a save failed, as a sentence; it is used
// only when the save failed.
NoticeWords settings_notice_words(const SettingsNotice& notice, std::string_view reason);

}  // namespace tarno_vesk
