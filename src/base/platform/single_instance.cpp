#include "platform/single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <thread>
#include <utility>

namespace tarno_vesk::platform {

std::optional<FolderId> folder_id(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
    return FolderId{st.st_dev, st.st_ino};
}

namespace {

constexpr std::string_view REQUEST_HEADER = "tarno-vesk present 1\n";
constexpr std::string_view ACTIVATION_TOKEN_FIELD = "XDG_ACTIVATION_TOKEN=";
constexpr std::string_view STARTUP_ID_FIELD = "DESKTOP_STARTUP_ID=";
constexpr std::string_view REPLY = "ok\n";
constexpr size_t MAX_REQUEST_SIZE = 4096;
// How long the running program waits for the rest of a request it accepted; a later start
// sends all of it at once.
constexpr int REQUEST_WAIT_MS = 1000;
constexpr auto RETRY_INTERVAL = std::chrono::milliseconds(50);

bool has_control_character(std::string_view text) {
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7f) return true;
    }
    return false;
}

bool can_travel(std::string_view value) {
    return value.size() <= MAX_TOKEN_SIZE && !has_control_character(value);
}

socklen_t address_of(const FolderId& folder, sockaddr_un& address) {
    const std::string name = later_start_socket_name(folder);
    address = {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.data(), name.size());
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size());
}

bool peer_is_this_user(int fd) {
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::geteuid();
}

bool send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

int milliseconds_until(std::chrono::steady_clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    return left.count() <= 0 ? 0 : static_cast<int>(left.count());
}

enum class ReadEnd { complete, closed, timed_out };

// Reads from `fd` into `text` until `complete(text)`, the peer closes, `limit` bytes or the
// deadline.
template <class Complete>
ReadEnd read_until(int fd, std::string& text, size_t limit,
                   std::chrono::steady_clock::time_point deadline, Complete complete) {
    while (!complete(text)) {
        if (text.size() >= limit) return ReadEnd::closed;
        pollfd pfd{fd, POLLIN, 0};
        int ready = ::poll(&pfd, 1, milliseconds_until(deadline));
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) return ReadEnd::timed_out;
        if (ready < 0) return ReadEnd::closed;
        char buffer[1024];
        ssize_t n = ::recv(fd, buffer, std::min(sizeof buffer, limit - text.size()), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return ReadEnd::closed;
        text.append(buffer, static_cast<size_t>(n));
    }
    return ReadEnd::complete;
}

// A request ends with an empty line.
bool request_complete(std::string_view text) {
    return text.ends_with("\n\n");
}

// The effective user of process `pid`, or nothing once it is gone. Read from its status, as
// the owner of /proc/PID turns to root for a process that changed its user.
std::optional<uid_t> user_of_process(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        unsigned long real = 0, effective = 0;
        if (std::sscanf(line.c_str(), "Uid: %lu %lu", &real, &effective) == 2) {
            return static_cast<uid_t>(effective);
        }
    }
    return std::nullopt;
}

// Whether the flock on the file open at `fd` is held, and only by processes of other users:
// /proc/locks names the process holding each lock (waiters are marked "->" and not counted).
// A holder that cannot be told (outside this process's view) counts as this user's.
bool lock_held_by_other_users(int fd) {
    struct stat file {};
    if (::fstat(fd, &file) != 0) return false;
    std::ifstream locks("/proc/locks");
    int holders = 0;
    for (std::string line; std::getline(locks, line);) {
        int pid = 0;
        unsigned int major_number = 0, minor_number = 0;
        unsigned long inode = 0;
        if (std::sscanf(line.c_str(), "%*d: FLOCK %*s %*s %d %x:%x:%lu", &pid, &major_number,
                        &minor_number, &inode) != 4 ||
            major_number != major(file.st_dev) || minor_number != minor(file.st_dev) ||
            inode != file.st_ino) {
            continue;
        }
        auto user = pid > 0 ? user_of_process(pid) : std::nullopt;
        if (!user || *user == ::geteuid()) return false;
        ++holders;
    }
    return holders > 0;
}

}  // namespace

std::string later_start_socket_name(const FolderId& folder) {
    char name[96];
    int length = std::snprintf(name, sizeof name, "%ctarno-vesk/instance/%llx/%llx", '\0',
                               static_cast<unsigned long long>(folder.device),
                               static_cast<unsigned long long>(folder.inode));
    return std::string(name, static_cast<size_t>(length));
}

std::string encode_activation(const Activation& activation) {
    std::string text(REQUEST_HEADER);
    auto field = [&](std::string_view name, std::string_view value) {
        text += name;
        if (can_travel(value)) text += value;
        text += '\n';
    };
    field(ACTIVATION_TOKEN_FIELD, activation.activation_token);
    field(STARTUP_ID_FIELD, activation.startup_id);
    text += '\n';
    return text;
}

std::optional<Activation> decode_activation(std::string_view bytes) {
    if (bytes.size() > MAX_REQUEST_SIZE || !bytes.starts_with(REQUEST_HEADER) ||
        !bytes.ends_with("\n\n")) {
        return std::nullopt;
    }
    bytes.remove_prefix(REQUEST_HEADER.size());
    bytes.remove_suffix(1);  // the empty line that ends the request
    Activation activation;
    while (!bytes.empty()) {
        auto end = bytes.find('\n');
        std::string_view line = bytes.substr(0, end);
        bytes.remove_prefix(end + 1);
        if (line.find('=') == std::string_view::npos || has_control_character(line)) {
            return std::nullopt;
        }
        // Fields this program does not know are for a newer one and are skipped.
        if (line.starts_with(ACTIVATION_TOKEN_FIELD)) {
            activation.activation_token = line.substr(ACTIVATION_TOKEN_FIELD.size());
        } else if (line.starts_with(STARTUP_ID_FIELD)) {
            activation.startup_id = line.substr(STARTUP_ID_FIELD.size());
        }
    }
    if (!can_travel(activation.activation_token) || !can_travel(activation.startup_id)) {
        return std::nullopt;
    }
    return activation;
}

UniqueFd listen_for_later_starts(const FolderId& folder) {
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd) return {};
    sockaddr_un address;
    socklen_t length = address_of(folder, address);
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(fd.get(), 16) != 0) {
        return {};
    }
    return fd;
}

void stop_listening(int listener) {
    // A listening socket that is shut down refuses connections and drops those not yet
    // accepted; its name stays taken until it is closed, so no other program takes it.
    ::shutdown(listener, SHUT_RDWR);
}

HandOver hand_over(const FolderId& folder, const Activation& activation,
                   std::chrono::steady_clock::time_point deadline) {
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return HandOver::no_listener;
    sockaddr_un address;
    socklen_t length = address_of(folder, address);
    int connected;
    do {
        connected = ::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), length);
    } while (connected != 0 && errno == EINTR);
    if (connected != 0) return HandOver::no_listener;
    // The token goes only to a program of this user.
    if (!peer_is_this_user(fd.get())) return HandOver::foreign_owner;
    if (!send_all(fd.get(), encode_activation(activation))) return HandOver::gone;
    std::string reply;
    switch (read_until(fd.get(), reply, REPLY.size(), deadline,
                       [](std::string_view text) { return text == REPLY; })) {
        case ReadEnd::complete:
            return HandOver::presented;
        case ReadEnd::closed:
            return HandOver::gone;
        case ReadEnd::timed_out:
            return HandOver::no_answer;
    }
    return HandOver::gone;
}

std::optional<LaterStart> accept_later_start(int listener) {
    UniqueFd connection;
    do {
        connection = UniqueFd(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
    } while (!connection && errno == EINTR);
    if (!connection || !peer_is_this_user(connection.get())) return std::nullopt;
    std::string request;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(REQUEST_WAIT_MS);
    if (read_until(connection.get(), request, MAX_REQUEST_SIZE, deadline, request_complete) !=
        ReadEnd::complete) {
        return std::nullopt;
    }
    auto activation = decode_activation(request);
    if (!activation) return std::nullopt;
    return LaterStart{std::move(connection), std::move(*activation)};
}

void confirm_presented(LaterStart& later_start) {
    // A later start that is gone by now does not matter.
    ::send(later_start.connection.get(), REPLY.data(), REPLY.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    later_start.connection = UniqueFd();
}

InstanceClaim claim_data_dir(const std::string& data_dir, const std::string& lock_path,
                             const Activation& activation, std::chrono::milliseconds patience,
                             std::chrono::milliseconds ending_patience) {
    InstanceClaim claim;
    const std::string unguarded =
        "): another start on this data directory would open a second window";
    auto folder = folder_id(data_dir);
    if (!folder) {
        claim.error = "cannot find " + data_dir + " (" + std::strerror(errno) + unguarded;
        return claim;
    }
    // Read access is enough for flock, where the file is not this user's to write.
    UniqueFd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!lock) lock = UniqueFd(::open(lock_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!lock) {
        claim.error = "cannot open " + lock_path + " (" + std::strerror(errno) + unguarded;
        return claim;
    }
    // Another user's program that holds the lock (through the file, opened while the folder
    // was open to others) or the socket's name never keeps this user's program from starting:
    // it runs, with a warning, and still listens if it can.
    auto alongside_other_user = [&](const std::string& what) {
        claim.role = StartRole::first;
        claim.listener = listen_for_later_starts(*folder);
        claim.error = "a program of another user holds " + what + " (" + data_dir + unguarded;
        return std::move(claim);
    };
    const auto deadline = std::chrono::steady_clock::now() + patience;
    const auto ending_deadline = std::chrono::steady_clock::now() + ending_patience;
    for (;;) {
        if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) {
            claim.lock = std::move(lock);
            claim.listener = listen_for_later_starts(*folder);
            if (!claim.listener) {
                claim.error = "another program listens for later starts on " + data_dir +
                              ": they will not find this window";
            }
            return claim;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            claim.error = "cannot lock " + lock_path + " (" + std::strerror(errno) + unguarded;
            return claim;
        }
        switch (hand_over(*folder, activation, deadline)) {
            case HandOver::presented:
                claim.role = StartRole::handed_over;
                return claim;
            case HandOver::foreign_owner:
                return alongside_other_user("the name later starts look for");
            case HandOver::no_answer:
                claim.role = StartRole::refused;
                claim.error = "the program using " + data_dir + " does not answer";
                return claim;
            case HandOver::no_listener:  // it has just started, or is ending
            case HandOver::gone:
                if (lock_held_by_other_users(lock.get())) return alongside_other_user(lock_path);
                if (std::chrono::steady_clock::now() >= ending_deadline) {
                    claim.role = StartRole::ending;
                    claim.error = "the program using " + data_dir + " is still ending";
                    return claim;
                }
                break;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            claim.role = StartRole::refused;
            claim.error = "the program using " + data_dir + " does not answer";
            return claim;
        }
        std::this_thread::sleep_for(RETRY_INTERVAL);
    }
}

}  // namespace tarno_vesk::platform
