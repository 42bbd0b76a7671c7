/*
 * Returns freed heap memory to the system through glibc's malloc_trim.
 */
#include "platform/memory.hpp"

#include <malloc.h>

namespace tarno_vesk::platform {

void release_free_memory() {
    ::malloc_trim(0);
}

}  // namespace tarno_vesk::platform
