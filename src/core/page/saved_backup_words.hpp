// What the window says once backups have landed in their files.
#pragma once

#include <string>
#include <string_view>

namespace tarno_vesk {

// The toast's words for `count` backups saved since the last toast, the newest stamped `stamp`
// (local time "%Y%m%d-%H%M%S"), whose time of day it names in Persian digits.
std::string saved_backup_words(std::string_view stamp, unsigned count);

}  // namespace tarno_vesk
