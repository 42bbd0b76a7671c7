/*
 * Wraps a close-on-exec pipe whose two descriptors the destructor closes, and reads one
 * newline-terminated line from a descriptor within a deadline. Closing an end sets it to -1, so
 * closing it again or destroying the pipe after close_write does nothing more.
 */
#include "e2e/support/pipe.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace tarno_vesk::e2e {
namespace {

void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

}  // namespace

Pipe::Pipe() {
    if (::pipe2(fds_, O_CLOEXEC) != 0) {
        throw std::system_error(errno, std::generic_category(), "pipe2");
    }
}

Pipe::~Pipe() {
    close_read();
    close_write();
}

void Pipe::close_read() {
    close_fd(fds_[0]);
}

void Pipe::close_write() {
    close_fd(fds_[1]);
}

// Reads chunks of up to 256 bytes and returns the text before the first newline; bytes after it in
// the same chunk are dropped. Timeout, poll failure and end of file all return empty, so an empty
// first line looks the same as a failure.
std::string read_line(int fd, std::chrono::steady_clock::time_point deadline) {
    std::string text;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return {};
        pollfd pfd{fd, POLLIN, 0};
        int r = ::poll(&pfd, 1, static_cast<int>(left.count()));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return {};
        char buffer[256];
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return {};
        text.append(buffer, static_cast<std::size_t>(n));
        if (auto end = text.find('\n'); end != std::string::npos) return text.substr(0, end);
    }
}

}  // namespace tarno_vesk::e2e
