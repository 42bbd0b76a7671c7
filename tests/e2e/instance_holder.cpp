// What another user's program could do to a data directory that an earlier version left open
// to all: hold the instance lock through the file, and the name later starts look for.
//
//   instance_holder DATA_DIR LOCK_FILE lock|lock-and-name
//
// Prints "held" once it holds what it was asked to, then waits to be killed.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/single_instance.hpp"

int main(int argc, char** argv) {
    using namespace tarno_vesk::platform;
    if (argc != 4) return 2;
    const std::string mode = argv[3];
    auto folder = folder_id(argv[1]);
    int lock = ::open(argv[2], O_RDONLY | O_CLOEXEC);
    if (!folder || lock < 0 || ::flock(lock, LOCK_EX | LOCK_NB) != 0) return 1;
    UniqueFd name;
    if (mode == "lock-and-name") {
        name = listen_for_later_starts(*folder);
        if (!name) return 1;
    }
    std::printf("held\n");
    std::fflush(stdout);
    ::pause();
    return 0;
}
