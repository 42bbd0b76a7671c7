// The process's own memory.
#pragma once

namespace tarno_vesk::platform {

// Hands memory the process has freed back to the system. After a message of tens of
// megabytes, the allocator would otherwise keep much of it for later use.
void release_free_memory();

}  // namespace tarno_vesk::platform
