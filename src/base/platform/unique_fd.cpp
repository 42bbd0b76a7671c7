/*
 * Closes its descriptor on destruction or when assigned over; a move leaves the source at -1, so
 * each descriptor is closed once.
 */
#include "platform/unique_fd.hpp"

#include <unistd.h>

namespace tarno_vesk::platform {

UniqueFd::~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
}

UniqueFd::UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

}  // namespace tarno_vesk::platform
