// A private X server (and optionally a window manager) for one test.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

#include "e2e/support/e2e_support.hpp"
#include "e2e/support/pipe.hpp"

namespace tarno_vesk::e2e {
namespace {

// A lock file naming a live process means the display is taken. A stale one is left
// for Xvfb, which removes it itself.
bool display_locked(int number) {
    auto text = read_text_file("/tmp/.X" + std::to_string(number) + "-lock");
    if (!text) return false;
    try {
        pid_t pid = static_cast<pid_t>(std::stol(*text));
        return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM);
    } catch (...) {
        return true;
    }
}

bool can_connect(const std::string& display) {
    try {
        X11Display connection(display);
        return true;
    } catch (const std::runtime_error&) {
        return false;
    }
}

void stop(std::unique_ptr<Process>& process) {
    if (!process) return;
    // SIGTERM first: Xvfb then removes its lock file and socket.
    process->kill(SIGTERM);
    process->wait_for_exit(std::chrono::seconds(5));
    process.reset();
}

}  // namespace

XvfbServer::XvfbServer() : XvfbServer(Options{}) {}

XvfbServer::XvfbServer(Options options) : logs_("tarno-vesk-xvfb") {
    if (!find_in_path("Xvfb")) throw std::runtime_error("Xvfb not found in PATH");
    const auto deadline = std::chrono::steady_clock::now() + options.timeout;
    for (int n = options.first_display; n < options.first_display + 200; ++n) {
        if (display_locked(n)) continue;
        if (std::chrono::steady_clock::now() >= deadline) break;
        Pipe ready;
        const int child_fd = ready.child_write_end();
        const std::string number = std::to_string(n);
        auto server = std::make_unique<Process>(
            std::vector<std::string>{"Xvfb", ":" + number, "-screen", "0", options.screen,
                                     "-nolisten", "tcp", "-noreset", "-displayfd",
                                     std::to_string(child_fd)},
            EnvChanges{}, logs_.path(), "xvfb-" + number,
            std::vector<Process::FdMapping>{{ready.write_end(), child_fd}});
        ready.close_write();
        std::string reported = read_line(ready.read_end(), deadline);
        if (reported == number) {
            xvfb_ = std::move(server);
            number_ = n;
            display_ = ":" + number;
            break;
        }
        // Another server won the race for this number; it exits right away.
        if (server->wait_for_exit(std::chrono::seconds(5))) continue;
        throw std::runtime_error("Xvfb :" + number +
                                 " did not become ready: " + server->read_stderr());
    }
    if (!xvfb_) throw std::runtime_error("no free X display could be started");

    try {
        if (!wait_until([&] { return can_connect(display_); }, options.timeout)) {
            throw std::runtime_error("Xvfb " + display_ + " refuses connections");
        }
        if (options.window_manager) start_window_manager(options.timeout);
    } catch (...) {
        // The destructor does not run for a half-built object.
        control_.reset();
        stop(openbox_);
        stop(xvfb_);
        throw;
    }
}

void XvfbServer::start_window_manager(std::chrono::milliseconds timeout) {
    if (!find_in_path("openbox")) throw std::runtime_error("openbox not found in PATH");
    // A private config home keeps the user's own openbox settings out of the tests;
    // the stock /etc/xdg/openbox/rc.xml still applies (it binds Alt+F4 to Close).
    const auto home = logs_.path() / "openbox-home";
    std::filesystem::create_directories(home);
    openbox_ = std::make_unique<Process>(std::vector<std::string>{"openbox", "--sm-disable"},
                                         EnvChanges{{"DISPLAY", display_},
                                                    {"XDG_CONFIG_HOME", (home / "config").string()},
                                                    {"XDG_CACHE_HOME", (home / "cache").string()},
                                                    {"XDG_DATA_HOME", (home / "data").string()}},
                                         logs_.path(), "openbox");
    control_ = std::make_unique<X11Display>(display_);
    bool ready = wait_until(
        [&] { return !openbox_->running() || window_manager_running(control_->get()); }, timeout);
    if (!ready || !openbox_->running()) {
        throw std::runtime_error("openbox did not start on " + display_ + ": " +
                                 openbox_->read_stderr());
    }
    // openbox announces itself before it handles map requests, and one sent in that gap
    // is lost for good; only a window it actually maps shows it is ready.
    if (!window_manager_maps_windows(control_->get(), timeout)) {
        throw std::runtime_error("openbox on " + display_ +
                                 " does not map windows: " + openbox_->read_stderr());
    }
}

XvfbServer::~XvfbServer() {
    control_.reset();
    stop(openbox_);
    stop(xvfb_);
}

}  // namespace tarno_vesk::e2e
