// A start on a data directory whose earlier program is still ending (it finishes the backups and
// settings it was given after its window closed) waits for it, so that it opens with all that
// program left: quietly at first, then in a small window of its own that says so and lets the
// user give up.
#pragma once

#include <functional>
#include <optional>

#include "platform/single_instance.hpp"

namespace tarno_vesk {

// Shows the window and calls `ask_again` on a thread of its own until it answers anything but
// `ending`; returns that answer, or nothing when the user gave up. GTK must be initialised.
std::optional<platform::InstanceClaim> wait_for_earlier_program(
    std::function<platform::InstanceClaim()> ask_again);

}  // namespace tarno_vesk
