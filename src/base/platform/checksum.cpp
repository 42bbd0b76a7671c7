/*
 * Sums bytes with SHA-256 through a Nettle context, and sums whole files while reading them.
 * Sha256 takes bytes through update, and hex reads the digest from a copy of the context so that
 * summing can go on afterwards. sum_of_descriptor reads a descriptor it is given, while
 * sum_of_file and copy_summed first open a path through open_regular, which only lets a regular
 * file through. copy_summed also writes every piece it reads into a NewFile, and it sums a piece
 * only once that piece has been written.
 */
#include "platform/checksum.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/unique_fd.hpp"

namespace tarno_vesk::platform {

Sha256::Sha256() {
    sha256_init(&context_);
}

void Sha256::update(std::string_view bytes) {
    sha256_update(&context_, bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()));
}

std::string Sha256::hex() const {
    // Taking the digest starts the context over, so it is taken from a copy.
    sha256_ctx copy = context_;
    std::uint8_t digest[SHA256_DIGEST_SIZE];
    sha256_digest(&copy, sizeof digest, digest);
    constexpr char DIGITS[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * sizeof digest);
    for (const std::uint8_t byte : digest) {
        text += DIGITS[byte >> 4];
        text += DIGITS[byte & 0xf];
    }
    return text;
}

std::optional<FileSum> sum_of_descriptor(int fd, int* error) {
    // A cause of zero is reported as EIO, so a failure never leaves a zero in `error`.
    auto failed = [&](int cause) -> std::optional<FileSum> {
        if (error != nullptr) *error = cause != 0 ? cause : EIO;
        return std::nullopt;
    };
    Sha256 sum;
    FileSum result;
    std::vector<char> buffer(1 << 16);
    // pread with its own offset starts at byte 0 whatever the descriptor's position is, and it
    // leaves that position unmoved.
    for (off_t offset = 0;;) {
        const ssize_t got = ::pread(fd, buffer.data(), buffer.size(), offset);
        // An interrupted read is tried again at the same offset, so no bytes are skipped or summed
        // twice.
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
    // O_NONBLOCK makes opening a FIFO return at once instead of waiting for a writer.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd) {
        if (error != nullptr) *error = errno;
        return fd;
    }
    struct stat st {};
    // The first fault found is the one reported: the errno of fstat, then EISDIR for a folder,
    // then EINVAL for any other file that isn't regular.
    const int cause = ::fstat(fd.get(), &st) != 0 ? errno
                      : S_ISDIR(st.st_mode)       ? EISDIR
                      : !S_ISREG(st.st_mode)      ? EINVAL
                                                  : 0;
    if (cause != 0) {
        if (error != nullptr) *error = cause;
        // Returning an empty UniqueFd closes the descriptor that was opened.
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
        // The descriptor is freshly opened, so plain read starts at the beginning of the file.
        const ssize_t got = ::read(fd.get(), buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            if (error != nullptr) *error = errno;
            return std::nullopt;
        }
        if (got == 0) break;
        const std::string_view piece(buffer.data(), static_cast<std::size_t>(got));
        // A failed write returns without setting `error`, so the caller looks at to.error() for
        // the cause.
        if (!to.write(piece)) return std::nullopt;
        sum.update(piece);
        result.size += piece.size();
    }
    result.sha256 = sum.hex();
    return result;
}

}  // namespace tarno_vesk::platform
