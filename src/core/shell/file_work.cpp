#include "shell/file_work.hpp"

#include "shell/turns.hpp"

namespace tarno_vesk {

FileWork::FileWork(std::function<void()> wake, std::function<void(std::size_t)> drained)
    : wake_(std::move(wake)), drained_(std::move(drained)) {}

FileWork::~FileWork() {
    {
        std::lock_guard lock(mutex_);
        ending_ = true;
    }
    work_to_do_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void FileWork::queue(OnceCall<FileReply> job, std::size_t bytes) {
    {
        std::lock_guard lock(mutex_);
        queued_.push_back(Item{std::move(job), bytes});
        // The thread costs nothing until there is work: a start of the program does none.
        if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    }
    work_to_do_.notify_one();
}

void FileWork::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        work_to_do_.wait(lock, [this] { return !queued_.empty() || ending_; });
        if (queued_.empty()) return;  // ending, and everything asked for is done
        Item item = std::move(queued_.front());
        queued_.pop_front();
        running_job_ = true;
        lock.unlock();
        FileReply reply = item.job();
        item.job = {};  // what it held goes before it is counted as gone
        lock.lock();
        running_job_ = false;
        bytes_since_drained_ += item.bytes;
        bool wake = false;
        if (reply) {
            replies_.push_back(std::move(reply));
            wake = !std::exchange(wake_due_, true);
        }
        const bool drained = queued_.empty();
        const std::size_t held = drained ? std::exchange(bytes_since_drained_, 0) : 0;
        if (drained) done_.notify_all();
        if (wake || (drained && drained_)) {
            lock.unlock();
            if (wake) wake_();
            if (drained && drained_) drained_(held);
            lock.lock();
        }
    }
}

bool FileWork::take_replies(std::chrono::microseconds budget) {
    std::unique_lock lock(mutex_);
    wake_due_ = false;
    const bool left = run_slice(
        [&] {
            if (replies_.empty()) return false;
            FileReply reply = std::move(replies_.front());
            replies_.pop_front();
            lock.unlock();
            reply();
            reply = {};
            lock.lock();
            return !replies_.empty();
        },
        budget);
    // Replies left are asked for again by whoever took these, not by a wake: the lock is still
    // held since the last look, so no reply came in between unannounced.
    if (left) wake_due_ = true;
    return left;
}

void FileWork::wait_until_done() {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return queued_.empty() && !running_job_; });
}

}  // namespace tarno_vesk
