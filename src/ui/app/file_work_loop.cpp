#include "app/file_work_loop.hpp"

#include <glib.h>

#include <mutex>

#include "platform/memory.hpp"
#include "shell/turns.hpp"

namespace tarno_vesk {

// Shared by the main loop and the worker: the worker asks the main loop to take the replies,
// once until it has.
struct FileWorkLoop::Waker {
    std::mutex mutex;
    FileWork* work = nullptr;  // none once the loop's owner has gone
    bool asked = false;
};

namespace {

using WakerPtr = std::shared_ptr<FileWorkLoop::Waker>;

// Work that held this much (texts of backups, mostly) leaves freed memory with the allocator;
// once the work has run out, it goes back to the system instead of staying with the idle
// window.
constexpr std::size_t RELEASE_AFTER_BYTES = std::size_t{4} << 20;

gboolean take_replies(gpointer data) {
    auto& waker = *static_cast<WakerPtr*>(data);
    FileWork* work = nullptr;
    {
        std::lock_guard lock(waker->mutex);
        waker->asked = false;
        work = waker->work;
    }
    // Only the main loop ends the work, so it cannot end while its replies are taken here.
    if (work != nullptr && work->take_replies(TURN_SHARE)) return G_SOURCE_CONTINUE;
    return G_SOURCE_REMOVE;
}

void ask_main_loop(const WakerPtr& waker) {
    std::lock_guard lock(waker->mutex);
    if (waker->asked || waker->work == nullptr) return;
    waker->asked = true;
    // At the default priority, above the window's drawing, unlike the channel's pieces: replies
    // are few and short beside the pieces of a large text, and a download waits on its reply to
    // know where it goes.
    g_idle_add_full(G_PRIORITY_DEFAULT, take_replies, new WakerPtr(waker),
                    [](gpointer data) { delete static_cast<WakerPtr*>(data); });
}

}  // namespace

FileWorkLoop::FileWorkLoop() : waker_(std::make_shared<Waker>()) {
    work_ = std::make_unique<FileWork>([waker = waker_] { ask_main_loop(waker); },
                                       [](std::size_t held) {
                                           if (held >= RELEASE_AFTER_BYTES) {
                                               platform::release_free_memory();
                                           }
                                       });
    waker_->work = work_.get();
}

FileWorkLoop::~FileWorkLoop() {
    work_.reset();
    std::lock_guard lock(waker_->mutex);
    waker_->work = nullptr;
}

}  // namespace tarno_vesk
