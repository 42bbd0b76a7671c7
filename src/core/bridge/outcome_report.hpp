// What the program writes on standard error of every command it carried out, besides what the
// window says: once the window has gone (the program is ending, or the page closed itself),
// this is the only place a lost backup is told.
#pragma once

#include <string>
#include <vector>

#include "bridge/command_handler.hpp"

namespace tarno_vesk {

// One line for each thing `outcome` tells, in English, without a line end.
std::vector<std::string> outcome_report(const CommandOutcome& outcome);

}  // namespace tarno_vesk
