// A private session bus and a headless Wayland compositor for one test.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <stdexcept>

#include "e2e/support/e2e_support.hpp"
#include "e2e/support/pipe.hpp"

namespace tarno_vesk::e2e {
namespace {

// Whether something accepts connections on the Unix socket at `path`.
bool accepts_connections(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    if (text.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

}  // namespace

SessionBus::SessionBus() : dir_("tarno-vesk-bus") {
    if (!find_in_path("dbus-daemon")) {
        throw std::runtime_error("dbus-daemon not found in PATH (install the dbus package)");
    }
    // No services to start on demand: the machine's own session services (document portal,
    // accessibility bus, ...) would run with the tester's home and make a test wait on them.
    const auto config = dir_.path() / "session.conf";
    std::ofstream(config)
        << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
           "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig><type>session</type><listen>unix:dir="
        << dir_.path().string()
        << "</listen><auth>EXTERNAL</auth>"
           "<policy context=\"default\"><allow send_destination=\"*\"/>"
           "<allow receive_sender=\"*\"/><allow own=\"*\"/></policy></busconfig>\n";
    Pipe ready;
    const int child_fd = ready.child_write_end();
    daemon_ = std::make_unique<Process>(
        std::vector<std::string>{"dbus-daemon", "--config-file=" + config.string(), "--nofork",
                                 "--nopidfile", "--nosyslog",
                                 "--print-address=" + std::to_string(child_fd)},
        EnvChanges{}, dir_.path(), "dbus-daemon",
        std::vector<Process::FdMapping>{{ready.write_end(), child_fd}});
    ready.close_write();
    // It prints the address once it is listening.
    address_ = read_line(ready.read_end(), std::chrono::steady_clock::now() + kDefaultTimeout);
    if (address_.empty()) {
        throw std::runtime_error("dbus-daemon did not start: " + daemon_->read_stderr());
    }
}

SessionBus::~SessionBus() = default;

WestonServer::WestonServer()
    : runtime_("tarno-vesk-wayland"), logs_("tarno-vesk-weston"), socket_("wayland-e2e") {
    if (!find_in_path("weston")) {
        throw std::runtime_error("weston not found in PATH (install the weston package)");
    }
    // No configuration file of the user's, no idle blanking; the headless back end draws
    // with pixman, so clients get frame callbacks as on a real output.
    weston_ = std::make_unique<Process>(
        std::vector<std::string>{"weston", "--backend=headless-backend.so", "--no-config",
                                 "--socket=" + socket_, "--idle-time=0", "--use-pixman",
                                 "--width=1920", "--height=1200"},
        EnvChanges{{"XDG_RUNTIME_DIR", runtime_.path().string()},
                   {"WAYLAND_DISPLAY", std::nullopt},
                   {"WAYLAND_SOCKET", std::nullopt},
                   {"DISPLAY", std::nullopt}},
        logs_.path(), "weston");
    const auto socket_path = runtime_.path() / socket_;
    bool ready =
        wait_until([&] { return !weston_->running() || accepts_connections(socket_path); });
    if (!ready || !weston_->running()) {
        throw std::runtime_error("weston did not start: " + weston_->read_stderr());
    }
}

WestonServer::~WestonServer() = default;

}  // namespace tarno_vesk::e2e
