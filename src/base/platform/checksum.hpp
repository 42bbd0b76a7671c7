// SHA-256 sums of bytes as they go by, and of whole files. Nettle's, which uses the processor's
// SHA instructions where it has them: every backup is summed when saved and twice more when
// copied (read, and read back), and GLib's GChecksum takes three to four times as long.
#pragma once

#include <nettle/sha2.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/files.hpp"

namespace tarno_vesk::platform {

class Sha256 {
  public:
    Sha256();

    void update(std::string_view bytes);
    // The sum of everything updated so far, 64 lower-case hexadecimal digits. The object is
    // left as it was: more may be added after.
    std::string hex() const;

  private:
    sha256_ctx context_{};  // a plain struct: copied, it goes on from the same bytes
};

// The size and sum of what a file holds.
struct FileSum {
    std::uint64_t size = 0;
    std::string sha256;

    bool operator==(const FileSum&) const = default;
};

// Reads the open file `fd` from its start to its end. `error` (when given) gets the errno.
std::optional<FileSum> sum_of_descriptor(int fd, int* error = nullptr);

// Reads the regular file `path` whole (see read_whole_file for what is never opened).
std::optional<FileSum> sum_of_file(const std::string& path, int* error = nullptr);

// Reads the regular file `from` whole into `to`, taking its sum on the way. Nothing when either
// failed: `to.error()` then says whether writing did, else `error` (when given) has the errno
// of the read.
std::optional<FileSum> copy_summed(const std::string& from, NewFile& to, int* error = nullptr);

}  // namespace tarno_vesk::platform
