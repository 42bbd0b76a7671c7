// The program's work on files (shell/file_work.hpp), with its replies taken on the main loop a
// few milliseconds' worth at a time, so that a burst of them never holds up the window either.
#pragma once

#include <memory>

#include "shell/file_work.hpp"

namespace tarno_vesk {

class FileWorkLoop {
  public:
    FileWorkLoop();
    // The work still queued is done first (a backup under way is never lost); replies not yet
    // taken are dropped.
    ~FileWorkLoop();
    FileWorkLoop(const FileWorkLoop&) = delete;
    FileWorkLoop& operator=(const FileWorkLoop&) = delete;

    FileWork& work() { return *work_; }

    struct Waker;

  private:
    std::shared_ptr<Waker> waker_;
    std::unique_ptr<FileWork> work_;
};

}  // namespace tarno_vesk
