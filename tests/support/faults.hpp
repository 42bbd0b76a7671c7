// Faults a test cannot arrange with files alone: a file system without locks, a disk that takes
// no more than a few bytes. Each holds for one process only, so tests run the code under test
// in a child of their own (run_in_child) where a fault must not reach the rest of the run.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <functional>

namespace tarno_vesk::test {

// Runs `body` in a forked child and returns its exit status (body's result), or -1 when the
// child could not run or did not end normally.
int run_in_child(const std::function<int()>& body);

// From now on every flock() of this process fails with `error` (ENOLCK, as on NFS without its
// lock service, or EOPNOTSUPP), by a seccomp filter: for a child only. False where the
// filter cannot be installed.
bool refuse_file_locks(int error);

// From now on every pread() of this process fails with `error` (EIO, as from a drive pulled
// out), by a seccomp filter: for a child only. False where the filter cannot be installed.
bool refuse_positioned_reads(int error);

// While it lives, no file of this process can grow past `bytes` (RLIMIT_FSIZE): a write past
// it fails with EFBIG, as on a full disk, even for root.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    rlimit saved_{};
    void (*saved_handler_)(int) = nullptr;
};

}  // namespace tarno_vesk::test
