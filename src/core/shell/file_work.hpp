// Work on files done off the window's main loop: one thread of the program's own takes each
// piece of work in the order it was asked for, so a backup, the settings change that lists it
// and a later command's files happen in the order the commands came, exactly as if they were
// done one after the other where they were asked for. What a piece of work has to tell (a
// backup saved, a settings file that could not be read) comes back as a reply that the thread
// that asked runs, in the same order.
//
// Nothing asked for is lost: when the FileWork ends (the program ends), the work still queued
// is done first; only replies that nobody takes any more are dropped.
//
// Whoever must not let the program be stopped while work is under way (the session, at logout
// or shutdown) hears when the work becomes busy and when it is idle again (on_busy): told on
// the asking thread, never from the worker, and "idle" only once every reply of the work has
// been taken, so it never comes before what the work had to tell.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>

namespace tarno_vesk {

// A callable that may hold what cannot be copied (a file, a buffer it owns), called once.
template <class R>
class OnceCall {
  public:
    OnceCall() = default;
    template <class F>
    requires(!std::is_same_v<std::decay_t<F>, OnceCall> && std::is_invocable_r_v<R, F&>)
        OnceCall(F f)
        : call_(std::make_unique<Of<F>>(std::move(f))) {}

    explicit operator bool() const { return call_ != nullptr; }
    R operator()() { return call_->run(); }

  private:
    struct Base {
        virtual ~Base() = default;
        virtual R run() = 0;
    };
    template <class F>
    struct Of final : Base {
        explicit Of(F g) : f(std::move(g)) {}
        R run() override { return f(); }
        F f;
    };
    std::unique_ptr<Base> call_;
};

// What the asking thread runs once a piece of work is done.
using FileReply = OnceCall<void>;

class FileWork {
  public:
    // `wake` is called when replies are waiting and no earlier call is still unanswered by
    // take_replies(), on the worker thread (or on the asking thread, when what it expected has
    // stopped coming); it must be safe to call from any thread. `drained`, when given, is
    // called on the worker thread whenever it has run out of work, with what the work done
    // since the last such call held in memory (as its posts counted it).
    explicit FileWork(std::function<void()> wake,
                      std::function<void(std::size_t bytes)> drained = nullptr);
    ~FileWork();
    FileWork(const FileWork&) = delete;
    FileWork& operator=(const FileWork&) = delete;

    // Queues `job`, which runs after everything queued before it. It returns nothing, or a
    // FileReply for the asking thread. `bytes` is what the job holds in memory until it has
    // run, for `drained`.
    template <class Job>
    void post(Job job, std::size_t bytes = 0) {
        if constexpr (std::is_void_v<std::invoke_result_t<Job&>>) {
            queue(OnceCall<FileReply>([job = std::move(job)]() mutable {
                      job();
                      return FileReply();
                  }),
                  bytes);
        } else {
            queue(OnceCall<FileReply>(std::move(job)), bytes);
        }
    }

    // Runs the replies of the work done so far, oldest first, until `budget` has gone (one at
    // least). True when replies are left, to be taken in a later turn.
    bool take_replies(std::chrono::microseconds budget);

    // Runs `last` on the asking thread once everything queued before it has run and the
    // replies of that work have been taken: the way to end the program after its work, with
    // nothing it has to tell left untold.
    void then(FileReply last) {
        post([last = std::move(last)]() mutable -> FileReply { return std::move(last); });
    }

    // Waits until everything queued so far has run.
    void wait_until_done();

    // Work the asking thread knows is coming but cannot post yet (a text the page is still
    // handing over, posted piece by piece as it arrives): while one is held, the work counts as
    // busy even with nothing queued. Taken and let go on the asking thread; none may outlive
    // the FileWork.
    class Coming {
      public:
        Coming() = default;
        ~Coming() { reset(); }
        Coming(Coming&& other) noexcept : work_(std::exchange(other.work_, nullptr)) {}
        Coming& operator=(Coming&& other) noexcept {
            if (this != &other) {
                reset();
                work_ = std::exchange(other.work_, nullptr);
            }
            return *this;
        }
        Coming(const Coming&) = delete;
        Coming& operator=(const Coming&) = delete;

        explicit operator bool() const { return work_ != nullptr; }
        void reset();

      private:
        friend class FileWork;
        explicit Coming(FileWork* work) : work_(work) {}
        FileWork* work_ = nullptr;
    };
    Coming expect_more();

    // `told(true)` when the work goes from idle to busy (work posted, or more of it expected),
    // `told(false)` when it is idle again: nothing queued, running or expected, and the replies
    // of everything done taken. Called on the asking thread: from post() or expect_more() for
    // busy, from take_replies() for idle. Set on the asking thread; when the work is busy
    // already, told so at once. Posting from a job (on the worker) is busy already and tells
    // nothing.
    void on_busy(std::function<void(bool busy)> told);

  private:
    struct Item {
        OnceCall<FileReply> job;
        std::size_t bytes = 0;
    };

    void queue(OnceCall<FileReply> job, std::size_t bytes);
    void run();
    bool idle_locked() const { return queued_.empty() && !running_job_ && coming_ == 0; }
    // Marks the work busy; true when it was idle until now, and is to be told so.
    bool become_busy_locked();
    // When the work looks idle, a reply that tells so once it is taken, after every earlier
    // reply; true when the asking thread is to be woken for it.
    bool ask_idle_check_locked();
    void check_idle();
    void no_longer_coming();

    std::function<void()> wake_;
    std::function<void(std::size_t)> drained_;
    mutable std::mutex mutex_;
    std::condition_variable work_to_do_;
    std::condition_variable done_;
    std::deque<Item> queued_;
    std::deque<FileReply> replies_;
    std::size_t bytes_since_drained_ = 0;
    bool running_job_ = false;
    bool wake_due_ = false;
    std::size_t coming_ = 0;       // Coming objects held
    bool busy_ = false;            // as last told, or to be told
    bool idle_check_due_ = false;  // a reply that tells "idle" waits to be taken
    std::function<void(bool)> on_busy_;
    bool ending_ = false;
    std::thread thread_;  // started with the first piece of work
};

}  // namespace tarno_vesk
