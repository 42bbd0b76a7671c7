#include "platform/checksum.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/unique_fd.hpp"

namespace tarno_vesk::platform {

Sha256::Sha256() : sum_(g_checksum_new(G_CHECKSUM_SHA256)) {}

Sha256::Sha256(const Sha256& other) : sum_(g_checksum_copy(other.sum_.get())) {}

Sha256& Sha256::operator=(const Sha256& other) {
    if (this != &other) sum_.reset(g_checksum_copy(other.sum_.get()));
    return *this;
}

void Sha256::update(std::string_view bytes) {
    // g_checksum_update takes a signed length: very large pieces go in parts.
    constexpr std::size_t PART = std::size_t{1} << 30;
    while (!bytes.empty()) {
        const std::size_t n = std::min(bytes.size(), PART);
        g_checksum_update(sum_.get(), reinterpret_cast<const guchar*>(bytes.data()),
                          static_cast<gssize>(n));
        bytes.remove_prefix(n);
    }
}

std::string Sha256::hex() const {
    // A closed GChecksum takes no more updates, so the sum is read from a copy.
    std::unique_ptr<GChecksum, Free> copy(g_checksum_copy(sum_.get()));
    return g_checksum_get_string(copy.get());
}

std::optional<FileSum> sum_of_descriptor(int fd, int* error) {
    auto failed = [&](int cause) -> std::optional<FileSum> {
        if (error != nullptr) *error = cause != 0 ? cause : EIO;
        return std::nullopt;
    };
    Sha256 sum;
    FileSum result;
    std::vector<char> buffer(1 << 16);
    for (off_t offset = 0;;) {
        const ssize_t got = ::pread(fd, buffer.data(), buffer.size(), offset);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return failed(errno);
        if (got == 0) break;
        sum.update(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
        offset += got;
        result.size += static_cast<std::uint64_t>(got);
    }
    result.sha256 = sum.hex();
    return result;
}

namespace {

// The regular file `path`, open for reading; nothing and the errno in `error` otherwise.
UniqueFd open_regular(const std::string& path, int* error) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd) {
        if (error != nullptr) *error = errno;
        return fd;
    }
    struct stat st {};
    const int cause = ::fstat(fd.get(), &st) != 0 ? errno
                      : S_ISDIR(st.st_mode)       ? EISDIR
                      : !S_ISREG(st.st_mode)      ? EINVAL
                                                  : 0;
    if (cause != 0) {
        if (error != nullptr) *error = cause;
        return UniqueFd();
    }
    return fd;
}

}  // namespace

std::optional<FileSum> sum_of_file(const std::string& path, int* error) {
    UniqueFd fd = open_regular(path, error);
    if (!fd) return std::nullopt;
    return sum_of_descriptor(fd.get(), error);
}

std::optional<FileSum> copy_summed(const std::string& from, NewFile& to, int* error) {
    UniqueFd fd = open_regular(from, error);
    if (!fd) return std::nullopt;
    Sha256 sum;
    FileSum result;
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            if (error != nullptr) *error = errno;
            return std::nullopt;
        }
        if (got == 0) break;
        const std::string_view piece(buffer.data(), static_cast<std::size_t>(got));
        if (!to.write(piece)) return std::nullopt;
        sum.update(piece);
        result.size += piece.size();
    }
    result.sha256 = sum.hex();
    return result;
}

}  // namespace tarno_vesk::platform
