// The local time, for names of files made now.
#pragma once

#include <ctime>
#include <functional>
#include <string>

namespace tarno_vesk::platform {

// Where the time now is read: the system's clock in the program; a test hands in one it sets,
// so that names stamped with the time never depend on when the test runs.
using Clock = std::function<std::time_t()>;

// The system's clock.
Clock system_clock();

// The local date and time of `when`, formatted with strftime's `pattern`.
std::string local_time(std::time_t when, const char* pattern);

}  // namespace tarno_vesk::platform
