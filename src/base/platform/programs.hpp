// Other programs: finding one on PATH and starting it without waiting for it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarno_vesk::platform {

// The first executable file called `name` in the `PATH` entries (in order, empty and
// relative entries skipped, so the current directory is never searched).
std::optional<std::string> find_program(std::string_view name, std::string_view path_list);

// Starts `program` with `args` (an argument vector, no shell), inheriting environment,
// current directory and standard streams, and with the umask the user started this program
// with (see keep_new_files_private). The child is not waited for, and it is reaped so
// that no zombie is left behind. False when it could not be started.
bool start_detached(const std::string& program, const std::vector<std::string>& args);

}  // namespace tarno_vesk::platform
