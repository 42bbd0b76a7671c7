#include "shell_fixture.hpp"

#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

#include "settings/config.hpp"

namespace tarno_vesk::e2e {
namespace {

namespace fs = std::filesystem;

// Every process below `root`, found through the parent links in /proc.
std::vector<pid_t> descendants(pid_t root) {
    std::map<pid_t, pid_t> parent;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string stat = read_text_file(entry.path() / "stat").value_or("");
        auto close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 2));
        char state;
        pid_t ppid = 0;
        rest >> state >> ppid;
        parent[std::stoi(name)] = ppid;
    }
    std::vector<pid_t> found;
    for (const auto& [pid, ppid] : parent) {
        for (pid_t up = ppid; up > 1; up = parent.count(up) ? parent[up] : 0) {
            if (up == root) {
                found.push_back(pid);
                break;
            }
        }
    }
    return found;
}

// A stray empty /.flatpak-info makes every GTK program that starts afterwards believe it runs in
// a Flatpak sandbox (no _NET_WM_PID, portals for dialogs). Seen on machines where the tests run
// as root, left behind by a sandboxed WebKit helper of an earlier test (WebKitGTK 2.50 with
// bubblewrap); a real Flatpak's file is never empty.
void remove_stray_flatpak_marker() {
    std::error_code error;
    const fs::path marker = "/.flatpak-info";
    if (fs::is_regular_file(marker, error) && fs::file_size(marker, error) == 0) {
        fs::remove(marker, error);
    }
}

}  // namespace

std::pair<long, long> resident_kib(pid_t pid) {
    std::istringstream status(
        read_text_file("/proc/" + std::to_string(pid) + "/status").value_or(""));
    long now = 0, peak = 0;
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmRSS:")) now = std::stol(line.substr(6));
        if (line.starts_with("VmHWM:")) peak = std::stol(line.substr(6));
    }
    return {now, peak};
}

bool kill_web_process(pid_t program) {
    bool killed = false;
    for (pid_t pid : descendants(program)) {
        std::string comm = read_text_file("/proc/" + std::to_string(pid) + "/comm").value_or("");
        if (comm.starts_with("WebKitWebProces")) killed = ::kill(pid, SIGKILL) == 0 || killed;
    }
    return killed;
}

LateServer::LateServer(std::string page, std::string host)
    : page_(std::move(page)), host_(std::move(host)) {
    auto bound = bind_free_port(host_);
    fd_ = bound.fd;
    port_ = bound.port;
}

LateServer::~LateServer() {
    ::shutdown(fd_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    ::close(fd_);
}

void LateServer::open() {
    ::listen(fd_, 8);
    thread_ = std::thread([this] {
        for (int client; (client = ::accept(fd_, nullptr, nullptr)) >= 0; ::close(client)) {
            char request[4096];
            if (::read(client, request, sizeof request) <= 0) continue;
            ++requests_;
            std::string reply =
                "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n"
                "Connection: close\r\nContent-Length: " +
                std::to_string(page_.size()) + "\r\n\r\n" + page_;
            if (::write(client, reply.data(), reply.size()) < 0) continue;
        }
    });
}

void ShellE2e::SetUpTestSuite() {
    XvfbServer::Options options;
    options.window_manager = true;
    xvfb = std::make_unique<XvfbServer>(options);
}

void ShellE2e::use_small_screen() {
    XvfbServer::Options options;
    options.window_manager = true;
    options.screen = "1280x720x24";
    xvfb = std::make_unique<XvfbServer>(options);
}

void ShellE2e::SetUp() {
    fs::create_directories(tmp.path() / "bin");
    fs::path fake = tmp.path() / "bin" / "xdg-open";
    std::ofstream(fake) << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"" +
                               (tmp.path() / "file-manager.log").string() + "\"\n";
    fs::permissions(fake, fs::perms::owner_all);
    fs::create_directories(tmp.path() / "runtime");
    fs::permissions(tmp.path() / "runtime", fs::perms::owner_all);
}

std::unique_ptr<Process> ShellE2e::start(const std::string& url, EnvChanges extra, bool alone) {
    remove_stray_flatpak_marker();
    const fs::path& t = tmp.path();
    EnvChanges env = {
        {"DISPLAY", xvfb->display()},
        {"WAYLAND_DISPLAY", std::nullopt},
        {"GDK_BACKEND", "x11"},
        {"TARNO_VESK_URL", url},
        {"TARNO_VESK_DATA_DIR", data_dir().string()},
        {"HOME", (t / "home").string()},
        {"XDG_CACHE_HOME", (t / "cache").string()},
        {"XDG_CONFIG_HOME", (t / "config").string()},
        {"XDG_DATA_HOME", (t / "share").string()},
        {"XDG_RUNTIME_DIR", (t / "runtime").string()},
        {"PATH", (t / "bin").string() + ":" + std::getenv("PATH")},
        // No session bus unless a test brings one, as in CI. Unset, it would make GLib start
        // one through dbus-launch wherever dbus-x11 is installed, at a cost of seconds.
        {"DBUS_SESSION_BUS_ADDRESS", no_bus()},
        // Nor the machine's system bus: no test asks the machine's logind to hold its shutdown
        // back.
        {"DBUS_SYSTEM_BUS_ADDRESS", no_bus()},
    };
    // Only where this machine refuses the user namespaces WebKit's sandbox needs.
    if (user_namespaces_refused()) env["WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS"] = "1";
    for (auto& [name, value] : extra)
        env[name] = value;
    // openbox may drop the map request of a window that reuses the id of one it is still
    // unmanaging, so each program starts once the previous one's window is gone.
    if (alone) wait_until([&] { return managed_windows(x).empty(); });
    std::vector<std::string> argv = launcher;
    argv.push_back(TARNO_VESK_PROGRAM);
    auto process =
        std::make_unique<Process>(std::move(argv), env, t, "tarno-vesk-" + std::to_string(++runs));
    logs.add(process->stderr_path());
    return process;
}

const Accessibility& ShellE2e::a11y() {
    if (accessible_buses.empty()) accessible_buses.push_back(std::make_unique<AccessibleBus>());
    return accessible_buses.back()->accessibility;
}

EnvChanges ShellE2e::accessible(EnvChanges extra) {
    // Each program its own: programs that follow one another on one accessibility bus are
    // not always seen there.
    accessible_buses.push_back(std::make_unique<AccessibleBus>());
    extra["DBUS_SESSION_BUS_ADDRESS"] = accessible_buses.back()->session.address();
    return extra;
}

EnvChanges ShellE2e::persian_desktop(bool dark, EnvChanges extra) {
    fs::path settings = tmp.path() / "config" / "glib-2.0" / "settings";
    fs::create_directories(settings);
    std::ofstream(settings / "keyfile") << "[org/gnome/desktop/interface]\ncolor-scheme='"
                                        << (dark ? "prefer-dark" : "default") << "'\n";
    extra["LANG"] = "fa_IR.UTF-8";
    extra["LANGUAGE"] = "fa";
    extra["GSETTINGS_BACKEND"] = "keyfile";
    // libadwaita 1.7 (Debian 13) reads the scheme from the desktop's settings portal and, with
    // none on the tests' bus, stays light whatever the key file says; its own switch for the
    // scheme is read by 1.2 and 1.7 alike.
    if (dark) extra["ADW_DEBUG_COLOR_SCHEME"] = "prefer-dark";
    return extra;
}

void ShellE2e::record_desktop_handlers(const fs::path& log) {
    fs::path recorder = tmp.path() / "bin" / "record-open";
    std::ofstream(recorder) << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"" + log.string() + "\"\n";
    fs::permissions(recorder, fs::perms::owner_all);
    fs::create_directories(tmp.path() / "share" / "applications");
    std::ofstream(tmp.path() / "share" / "applications" / "recorder.desktop")
        << "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" << recorder.string()
        << " %f\nMimeType=inode/directory;text/plain;"
           "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet;\n";
    fs::create_directories(tmp.path() / "config");
    std::ofstream(tmp.path() / "config" / "mimeapps.list")
        << "[Default Applications]\ninode/directory=recorder.desktop\n"
           "text/plain=recorder.desktop\n"
           "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet="
           "recorder.desktop\n";
    fs::create_directories(home());
}

std::optional<AccessibleWidget> ShellE2e::page_area(pid_t pid, std::chrono::milliseconds timeout) {
    std::optional<AccessibleWidget> found;
    wait_until(
        [&] {
            for (auto& widget : a11y().widgets(pid)) {
                // WebKitGTK 2.54 reads the web view by no name and as never shown, but the
                // page's document fills it.
                if ((widget.showing && widget.name == "صفحهٔ نرم‌افزار") ||
                    (widget.role == "document web" && widget.width > 0 && widget.height > 0)) {
                    found = std::move(widget);
                    return true;
                }
            }
            return false;
        },
        timeout, std::chrono::milliseconds(100));
    return found;
}

bool ShellE2e::failure_page_says(pid_t pid, std::string_view what,
                                 std::chrono::milliseconds timeout) {
    return wait_until(
        [&] {
            for (const auto& widget : a11y().widgets(pid)) {
                const bool says = widget.name.find(what) != std::string::npos;
                if (says && ((widget.role == "filler" && widget.showing) ||
                             widget.role == "paragraph" || widget.role == "heading")) {
                    return true;
                }
            }
            return false;
        },
        timeout, std::chrono::milliseconds(100));
}

std::vector<std::string> ShellE2e::backups() const {
    std::vector<std::string> texts;
    for (const auto& path : load_config(data_dir()).backups) {
        texts.push_back(read_text_file(path).value_or("<missing>"));
    }
    return texts;
}

bool ShellE2e::has_backup(const std::string& text, size_t count) const {
    auto all = backups();
    return size_t(std::count(all.begin(), all.end(), text)) >= count;
}

bool ShellE2e::wait_for_backup(const std::string& text, size_t count) {
    return wait_until([&] { return has_backup(text, count); });
}

std::optional<XWindow> ShellE2e::clicked_window(const Process& program, size_t nth) {
    if (!wait_for_backup("load", nth)) return std::nullopt;
    auto window = find_window_by_pid(x, program.pid());
    if (!window || !click(x, *window, 600, 400) || !wait_for_backup("clicked", nth))
        return std::nullopt;
    return window;
}

bool ShellE2e::choose_file(pid_t pid, XWindow chooser, const std::string& name,
                           const std::string& typed) {
    auto file = a11y().find_where(
        pid, [&](const AccessibleWidget& w) { return w.name == name && w.x && w.y && w.width > 0; },
        std::chrono::seconds(2));
    if (file) {
        const int file_x = *file->x + file->width / 2, file_y = *file->y + file->height / 2;
        return click(x, chooser, file_x, file_y) && click(x, chooser, file_x, file_y);
    }
    if (!send_key(x, chooser, XK_l, {XK_Control_L})) return false;
    type_text(xvfb->display(), typed);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return send_key(x, chooser, XK_Return);
}

void ShellE2e::expect_exit_status_zero(Process& process) {
    auto status = process.wait_for_exit();
    ASSERT_TRUE(status) << "still running";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "status " << *status;
}

void ShellE2e::save_screenshot(const std::string& name) const {
    const char* folder = std::getenv("TARNO_VESK_E2E_SCREENSHOTS");
    fs::path where = folder != nullptr && folder[0] != '\0' ? fs::path(folder) : tmp.path();
    fs::create_directories(where);
    screenshot(xvfb->display(), where / name);
}

}  // namespace tarno_vesk::e2e
