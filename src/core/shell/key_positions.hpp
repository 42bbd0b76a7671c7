// Where the letters of the program's shortcuts are on the keyboard. Browsers match Ctrl+F,
// Ctrl+P, ... by the key's place as well as by its letter, so that they work with a layout that
// has no Latin letters at all (the Persian one alone): the F key is where «ب» is there.
#pragma once

#include <optional>

namespace tarno_vesk {

// The Latin letter ('a' to 'z') that the key with this hardware key code (XKB's, as X11 and
// Wayland report it: the kernel's code plus 8) carries on a US keyboard, or nothing for a key
// that carries no letter there.
std::optional<char> latin_letter_at(unsigned key_code);

}  // namespace tarno_vesk
