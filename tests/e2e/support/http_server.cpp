// A small static HTTP/1.1 server on loopback for the pages the program under test loads.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include "e2e/support/e2e_support.hpp"

namespace tarno_vesk::e2e {
namespace {

// Upper bound on bytes buffered while looking for the blank line that ends a request head. serve
// checks it before each recv, so the head may pass it by up to one 4096-byte read before the
// connection is dropped without an answer.
constexpr std::size_t kMaxRequestHead = 64 * 1024;
// Browsers open speculative connections that may never send anything; they must not
// keep a connection thread alive for long.
constexpr auto kIdleTimeout = std::chrono::seconds(20);

// Owns one descriptor and closes it on destruction, so every return path in serve closes the
// accepted socket; copying is deleted so two owners never close the same number.
class Fd {
  public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

// Reason phrase for the status line; a code outside the list still gets a well-formed line, e.g.
// 418 becomes "HTTP/1.1 418 Status".
std::string status_text(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 204:
            return "No Content";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 303:
            return "See Other";
        case 400:
            return "Bad Request";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 500:
            return "Internal Server Error";
        default:
            return "Status";
    }
}

// Chooses the Content-Type from the extension alone, lowercased first, so "APP.JS" and "app.js"
// both give text/javascript; unknown or missing extensions fall back to application/octet-stream.
std::string content_type_for(const std::filesystem::path& file) {
    std::string ext = file.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (ext == ".html" || ext == ".htm") return "text/html; charset=utf-8";
    if (ext == ".js" || ext == ".mjs") return "text/javascript; charset=utf-8";
    if (ext == ".css") return "text/css; charset=utf-8";
    if (ext == ".json") return "application/json";
    if (ext == ".png") return "image/png";
    if (ext == ".svg") return "image/svg+xml";
    if (ext == ".ico") return "image/x-icon";
    if (ext == ".txt") return "text/plain; charset=utf-8";
    if (ext == ".woff2") return "font/woff2";
    return "application/octet-stream";
}

// Value of one hexadecimal digit in either case, or -1 so percent_decode can reject the escape.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes %XX escapes in a request path, e.g. "/a%41" gives "/aA" because 4*16+1 is 65. Returns
// nullopt for a truncated escape, a non-hex digit or a decoded NUL byte, and serve answers 400 in
// each case; '+' is kept as it is.
std::optional<std::string> percent_decode(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // An escape needs two more characters: with "%4" at the end, i+2 equals the size and the
        // whole path is rejected.
        if (i + 2 >= text.size()) return std::nullopt;
        int hi = hex_value(text[i + 1]);
        int lo = hex_value(text[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    // Rejects an embedded NUL, e.g. from "%00", which would cut the path short once it is handed
    // to a C API.
    if (out.find('\0') != std::string::npos) return std::nullopt;
    return out;
}

// Waits until `fd` is ready for `events`; false on timeout or shutdown.
bool wait_ready(int fd, short events, int stop_fd, std::chrono::steady_clock::time_point deadline) {
    // Recomputes the time left on every pass, so EINTR retries never run past the deadline. The
    // stop eventfd is checked before the socket, so shutdown wins when both are ready; POLLERR or
    // POLLHUP on the socket count as ready, and the following recv or send then reports the error.
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd fds[2] = {{fd, events, 0}, {stop_fd, POLLIN, 0}};
        int r = ::poll(fds, 2, static_cast<int>(left.count()));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return false;
        if (fds[1].revents != 0) return false;
        if (fds[0].revents != 0) return true;
    }
}

// Writes the whole string to a non-blocking socket, waiting for POLLOUT whenever the kernel buffer
// is full; false means the peer failed, the deadline passed or the server is stopping.
// MSG_NOSIGNAL turns a closed peer into EPIPE instead of a SIGPIPE to the test process.
bool send_all(int fd, const std::string& data, int stop_fd,
              std::chrono::steady_clock::time_point deadline) {
    std::size_t sent = 0;
    while (sent < data.size()) {
        ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!wait_ready(fd, POLLOUT, stop_fd, deadline)) return false;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            return false;
        }
    }
    return true;
}

// Reads the rest of a request body announced by Content-Length, at most a megabyte.
void read_body(int fd, const std::string& head, int stop_fd,
               std::chrono::steady_clock::time_point deadline) {
    // Header names are case-insensitive, so the search runs on a lowercased copy while the number
    // is parsed from the original at the same offset.
    std::string lower = head;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // The leading "\r\n" anchors the match to the start of a header line; 17 below is the length
    // of this needle, so substr starts right after the colon and stoul skips the spaces. A
    // non-numeric value makes stoul throw, and the catch in serve absorbs it.
    auto at = lower.find("\r\ncontent-length:");
    if (at == std::string::npos) return;
    std::size_t length = std::min<std::size_t>(std::stoul(head.substr(at + 17)), 1 << 20);
    // Bytes of the body already received together with the head; serve only calls this after
    // finding "\r\n\r\n", so the find succeeds. The bytes read below are counted and discarded.
    std::size_t have = head.size() - (head.find("\r\n\r\n") + 4);
    char buffer[4096];
    while (have < length) {
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n > 0) {
            have += static_cast<std::size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!wait_ready(fd, POLLIN, stop_fd, deadline)) return;
        } else if (!(n < 0 && errno == EINTR)) {
            return;
        }
    }
}

}  // namespace

// Binds an IPv4 TCP socket to port 0 so the kernel picks a free port, then reads the chosen port
// back with getsockname. Throws invalid_argument for a non-IPv4 host and system_error otherwise,
// closing the socket first; the caller owns the returned descriptor and must call listen itself.
BoundSocket bind_free_port(const std::string& host) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    socklen_t len = sizeof addr;
    if (::inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1) {
        throw std::invalid_argument("not an IPv4 address: " + host);
    }
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "socket");
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        int err = errno;
        ::close(fd);
        throw std::system_error(err, std::generic_category(), "bind to a free port of " + host);
    }
    return {fd, ntohs(addr.sin_port)};
}

// Binds before starting the acceptor thread, so port() and url() are valid once construction ends.
// On an eventfd or listen failure both descriptors are closed before throwing, because the
// destructor does not run for a constructor that throws.
HttpServer::HttpServer(std::filesystem::path root, std::string host)
    : root_(std::move(root)), host_(std::move(host)) {
    auto bound = bind_free_port(host_);
    listen_fd_ = bound.fd;
    port_ = bound.port;
    stop_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stop_fd_ < 0 || ::listen(listen_fd_, 64) != 0) {
        int err = errno;
        ::close(listen_fd_);
        if (stop_fd_ >= 0) ::close(stop_fd_);
        throw std::system_error(err, std::generic_category(), "HttpServer eventfd/listen");
    }
    acceptor_ = std::thread([this] { accept_loop(); });
}

// Order matters: the stop signal wakes the acceptor and every connection's poll, the acceptor is
// joined first so no thread is added to connections_ afterwards, and the sockets are closed only
// after every thread using them has finished.
HttpServer::~HttpServer() {
    std::uint64_t one = 1;
    // Level-triggered: the eventfd stays readable, so every thread sees the stop.
    [[maybe_unused]] auto n = ::write(stop_fd_, &one, sizeof one);
    if (acceptor_.joinable()) acceptor_.join();
    std::vector<std::thread> connections;
    {
        std::lock_guard lock(mutex_);
        // Swapping under the lock and joining outside it keeps serve threads, which take the same
        // mutex to record paths and find handlers, from deadlocking against the join.
        connections.swap(connections_);
    }
    for (auto& t : connections) {
        if (t.joinable()) t.join();
    }
    ::close(listen_fd_);
    ::close(stop_fd_);
}

std::string HttpServer::url(const std::string& path) const {
    std::string p = path.empty() || path.front() != '/' ? "/" + path : path;
    return "http://" + host_ + ":" + std::to_string(port_) + p;
}

// Keys are exact decoded paths without the query; setting a path again replaces its handler, and
// handlers take precedence over files under root_. The mutex lets this run while connection
// threads look handlers up.
void HttpServer::set_handler(const std::string& path, Handler handler) {
    std::lock_guard lock(mutex_);
    handlers_[path] = std::move(handler);
}

// A fixed 200 response; the lambda owns the moved type and body, so the caller's strings need not
// outlive it.
void HttpServer::set_content(const std::string& path, std::string content_type, std::string body) {
    set_handler(path, [type = std::move(content_type), body = std::move(body)](const HttpRequest&) {
        return HttpResponse{200, type, body, {}};
    });
}

std::vector<std::string> HttpServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::size_t HttpServer::request_count(const std::string& path) const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(std::count(requests_.begin(), requests_.end(), path));
}

// Blocks in poll with no timeout until a client connects or the destructor signals the eventfd.
// Accepted sockets are non-blocking, so serve's reads go through wait_ready and see the stop
// signal; each connection gets its own thread, kept in connections_ until the destructor joins it.
void HttpServer::accept_loop() {
    for (;;) {
        pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
        int r = ::poll(fds, 2, -1);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 || fds[1].revents != 0) return;
        if (fds[0].revents == 0) continue;
        int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        // A failed accept, e.g. a client that already reset, is skipped rather than ending the
        // loop.
        if (fd < 0) continue;
        // If the thread cannot be created or the vector cannot grow, the socket is closed here
        // because no serve call owns it.
        try {
            std::lock_guard lock(mutex_);
            connections_.emplace_back([this, fd] { serve(fd); });
        } catch (...) {
            ::close(fd);
        }
    }
}

// Handles exactly one request per connection: reads the head up to the blank line, parses the
// request line, records the path, picks a response and writes it with Connection: close. One
// deadline of kIdleTimeout from the start covers reading the head, any body and the answer.
void HttpServer::serve(int raw_fd) {
    Fd fd(raw_fd);
    try {
        const auto deadline = std::chrono::steady_clock::now() + kIdleTimeout;
        std::string head;
        char buffer[4096];
        while (head.find("\r\n\r\n") == std::string::npos) {
            if (head.size() > kMaxRequestHead) return;
            ssize_t n = ::recv(fd.get(), buffer, sizeof buffer, 0);
            if (n > 0) {
                head.append(buffer, static_cast<std::size_t>(n));
            } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                if (!wait_ready(fd.get(), POLLIN, stop_fd_, deadline)) return;
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else {
                return;  // closed before a full request arrived
            }
        }

        HttpResponse response;
        HttpRequest request;
        // A request line such as "GET /a%20b?x=1 HTTP/1.1" splits at its first two spaces into
        // method "GET" and target "/a%20b?x=1"; fewer than two spaces gives 400 without recording
        // a path.
        const std::string line = head.substr(0, head.find("\r\n"));
        const auto sp1 = line.find(' ');
        const auto sp2 = sp1 == std::string::npos ? sp1 : line.find(' ', sp1 + 1);
        if (sp2 == std::string::npos) {
            response = {400, "text/plain; charset=utf-8", "bad request\n", {}};
        } else {
            request.method = line.substr(0, sp1);
            std::string target = line.substr(sp1 + 1, sp2 - sp1 - 1);
            auto q = target.find('?');
            // The query is cut off before decoding and kept raw, so handlers and the recorded path
            // see "/a b" while request.query is "x=1".
            if (q != std::string::npos) {
                request.query = target.substr(q + 1);
                target.erase(q);
            }
            auto decoded = percent_decode(target);
            // An undecodable target is still recorded in its raw form, so tests can count
            // malformed requests too.
            request.path = decoded.value_or(target);
            {
                std::lock_guard lock(mutex_);
                // Recorded before the response is built, so requests answered 400, 404 or 405 are
                // counted like the others.
                requests_.push_back(request.path);
            }
            if (!decoded) {
                response = {400, "text/plain; charset=utf-8", "bad request\n", {}};
            } else if (request.method != "GET" && request.method != "HEAD" &&
                       request.method != "POST") {
                response = {405, "text/plain; charset=utf-8", "method not allowed\n", {}};
            } else {
                response = respond(request);
            }
        }

        // A form's body is read before the answer, so closing does not reset the connection.
        if (request.method == "POST") read_body(fd.get(), head, stop_fd_, deadline);

        std::string out = "HTTP/1.1 " + std::to_string(response.status) + " " +
                          status_text(response.status) + "\r\n";
        out += "Content-Type: " + response.content_type + "\r\n";
        out += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
        // Reload tests need every load to reach the server.
        out += "Cache-Control: no-store\r\n";
        for (const auto& [name, value] : response.headers)
            out += name + ": " + value + "\r\n";
        out += "Connection: close\r\n\r\n";
        if (request.method != "HEAD") out += response.body;
        // Half-closing only after a complete send tells the client the response is finished while
        // it can still read it; the Fd closes the socket when serve returns.
        if (send_all(fd.get(), out, stop_fd_, deadline)) ::shutdown(fd.get(), SHUT_WR);
    } catch (...) {
        // A broken connection must not take the test runner down.
    }
}

// Copies the handler under the lock and calls it outside, so a slow handler does not hold up other
// connections or set_handler; a throwing handler becomes a 500 whose body is the exception
// message.
HttpResponse HttpServer::respond(const HttpRequest& request) {
    Handler handler;
    {
        std::lock_guard lock(mutex_);
        auto it = handlers_.find(request.path);
        if (it != handlers_.end()) handler = it->second;
    }
    if (handler) {
        try {
            return handler(request);
        } catch (const std::exception& e) {
            return {500, "text/plain; charset=utf-8", std::string(e.what()) + "\n", {}};
        } catch (...) {
            return {500, "text/plain; charset=utf-8", "handler failed\n", {}};
        }
    }

    const HttpResponse not_found{404, "text/plain; charset=utf-8", "not found\n", {}};
    // Static files need an absolute decoded path, and any ".." component gets 404 instead of being
    // resolved, so "/../etc/passwd" is not looked up above root_.
    if (request.path.empty() || request.path.front() != '/') return not_found;
    std::filesystem::path relative = std::filesystem::path(request.path).relative_path();
    for (const auto& part : relative) {
        if (part == "..") return not_found;
    }
    std::filesystem::path file = root_ / relative;
    std::error_code ec;
    // A trailing slash or a directory maps to its index.html, e.g. "/" gives root_/index.html;
    // errors from is_directory land in ec and count as not a directory.
    if (request.path.back() == '/' || std::filesystem::is_directory(file, ec)) {
        file /= "index.html";
    }
    if (!std::filesystem::is_regular_file(file, ec)) return not_found;
    // A failed read gives 404 like a missing file.
    auto body = read_text_file(file);
    if (!body) return not_found;
    return {200, content_type_for(file), std::move(*body), {}};
}

}  // namespace tarno_vesk::e2e
