// What went wrong with the page's commands while the program was ending (a backup that could
// not be written after the window had gone, a text the page never finished handing over),
// when no window is left to say it in: kept in the profile folder, and told by the next start.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarno_vesk {

inline constexpr const char* ENDING_FAILURES_FILE = "unsaved-at-end.ini";

// Adds `reason` (a paragraph, which may have line breaks) to what the next start tells, after
// what is kept already. Works on the disk; false when it could not be kept.
bool keep_ending_failure(const std::string& profile_folder, std::string_view reason);

// What was kept, in order, and forgets it: each start tells it once. Works on the disk.
std::vector<std::string> take_ending_failures(const std::string& profile_folder);

}  // namespace tarno_vesk
