// The script that gives every page window.tarnoVeskDesktop (bridge_script.js).
#pragma once

#include <string_view>

namespace tarno_vesk {

extern const std::string_view BRIDGE_SCRIPT;

}  // namespace tarno_vesk
