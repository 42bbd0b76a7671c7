// A pipe through which a server started by a test reports that it is ready (Xvfb -displayfd,
// dbus-daemon --print-address). Internal to the support library.
#pragma once

#include <chrono>
#include <string>

namespace tarno_vesk::e2e {

class Pipe {
  public:
    Pipe();  // throws std::system_error
    ~Pipe();
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;

    int read_end() const { return fds_[0]; }
    int write_end() const { return fds_[1]; }
    // A number for the write end in the child that differs from the parent's: dup2 onto the
    // same number would keep close-on-exec.
    int child_write_end() const { return fds_[1] == 3 ? 4 : 3; }
    void close_read();
    void close_write();

  private:
    int fds_[2] = {-1, -1};
};

// The first line written to `fd` (without its newline). Empty if the writer closed its end
// first (it exited) or nothing came before the deadline.
std::string read_line(int fd, std::chrono::steady_clock::time_point deadline);

}  // namespace tarno_vesk::e2e
