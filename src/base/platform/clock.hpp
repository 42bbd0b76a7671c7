// The local time, for names of files made now.
#pragma once

#include <string>

namespace tarno_vesk::platform {

// The local date and time now, formatted with strftime's `pattern`.
std::string local_time_now(const char* pattern);

}  // namespace tarno_vesk::platform
