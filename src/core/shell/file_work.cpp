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
    bool now_busy = false;
    {
        std::lock_guard lock(mutex_);
        queued_.push_back(Item{std::move(job), bytes});
        now_busy = become_busy_locked();
        // The thread costs nothing until there is work: a start of the program does none.
        if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    }
    work_to_do_.notify_one();
    if (now_busy && on_busy_) on_busy_(true);
}

bool FileWork::become_busy_locked() {
    return !std::exchange(busy_, true);
}

bool FileWork::ask_idle_check_locked() {
    if (!busy_ || idle_check_due_ || !idle_locked()) return false;
    idle_check_due_ = true;
    replies_.push_back([this] { check_idle(); });
    return !std::exchange(wake_due_, true);
}

// Taken as a reply: the work may have become busy again since it was asked for, or have
// replies still to be taken.
void FileWork::check_idle() {
    bool now_idle = false;
    {
        std::lock_guard lock(mutex_);
        if (busy_ && idle_locked() && !replies_.empty()) {
            // Work done since this check was asked for: it tells after that work's replies.
            replies_.push_back([this] { check_idle(); });
            return;
        }
        idle_check_due_ = false;
        // Otherwise the work still under way, or what is still expected, asks again when done.
        now_idle = busy_ && idle_locked();
        if (now_idle) busy_ = false;
    }
    if (now_idle && on_busy_) on_busy_(false);
}

FileWork::Coming FileWork::expect_more() {
    bool now_busy = false;
    {
        std::lock_guard lock(mutex_);
        ++coming_;
        now_busy = become_busy_locked();
    }
    if (now_busy && on_busy_) on_busy_(true);
    return Coming(this);
}

void FileWork::no_longer_coming() {
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        --coming_;
        wake = ask_idle_check_locked();
    }
    if (wake) wake_();
}

void FileWork::Coming::reset() {
    if (FileWork* work = std::exchange(work_, nullptr)) work->no_longer_coming();
}

void FileWork::on_busy(std::function<void(bool)> told) {
    bool busy = false;
    {
        std::lock_guard lock(mutex_);
        on_busy_ = std::move(told);
        busy = busy_;
    }
    if (busy && on_busy_) on_busy_(true);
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
        wake = ask_idle_check_locked() || wake;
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
