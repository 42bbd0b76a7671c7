// The program's widgets through accessibility_probe, a process of its own for each look (see
// there why).
#include "e2e/support/accessibility.hpp"

#include <gio/gio.h>
#include <sys/wait.h>

#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <thread>

namespace tarno_vesk::e2e {
namespace {

// Starts an at-spi bus launcher on the given session bus, waits until it reports the accessibility
// bus's address, then answers every question about a program's widgets by running the probe once
// against that address and parsing its tab-separated listing. widgets() underlies describe,
// showing, find and act; find_where and act_where repeat it through wait_until every 100 ms until
// a showing widget matches. A probe that fails or times out is reported as the text "!failed",
// which callers compare against. act_where hands the probe a widget's position in the listing, so
// that position depends on the probe listing widgets in the same order each time.
constexpr const char* LAUNCHER = "/usr/libexec/at-spi-bus-launcher";

// Deleter that lets Ref<T> release a GObject with g_object_unref when it goes out of scope.
struct Unref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using Ref = std::unique_ptr<T, Unref>;

// The address of the accessibility bus, as the launcher on the session bus `bus` gives it.
std::string accessibility_bus_address(const std::string& session) {
    GError* error = nullptr;
    Ref<GDBusConnection> connection(g_dbus_connection_new_for_address_sync(
        session.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error));
    // GLib fills `error` on failure; its message is copied out before the error is freed and the
    // exception thrown.
    if (!connection) {
        std::string why = error->message;
        g_error_free(error);
        throw std::runtime_error("cannot reach the session bus: " + why);
    }
    // Asks the launcher's org.a11y.Bus object for the address, waiting up to 2000 ms; if that
    // fails, for example because the launcher has not yet registered, an empty string is returned,
    // which the constructor's wait_until treats as not ready yet.
    GVariant* reply = g_dbus_connection_call_sync(
        connection.get(), "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr,
        G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
    if (reply == nullptr) {
        g_error_free(error);
        return {};
    }
    const char* address = nullptr;
    // "&s" borrows the string inside `reply`, so it is copied into `out` before the reply is
    // unreffed.
    g_variant_get(reply, "(&s)", &address);
    std::string out = address;
    g_variant_unref(reply);
    return out;
}

// Hidden widgets never match, so a menu item that exists but is not showing counts as absent for
// showing(), find() and act().
bool matches(const AccessibleWidget& widget, const std::string& role, const std::string& name) {
    return widget.showing && widget.role == role && widget.name == name;
}

// getline drops a trailing empty field, so one is added back: "a\tb\t" gives "a", "b", "". An
// empty line gives no parts.
std::vector<std::string> split(const std::string& line, char separator) {
    std::vector<std::string> parts;
    std::istringstream in(line);
    for (std::string part; std::getline(in, part, separator);)
        parts.push_back(part);
    if (!line.empty() && line.back() == separator) parts.emplace_back();
    return parts;
}

}  // namespace

Accessibility::Accessibility(const SessionBus& bus) : logs_("tarno-vesk-a11y") {
    if (!std::filesystem::exists(LAUNCHER)) {
        throw std::runtime_error(
            "at-spi-bus-launcher not found (install the at-spi2-core package)");
    }
    // Without a display: the launcher would also announce the bus on the X server's root
    // window, where every later program of the server would find it. In folders of its own: it
    // puts the bus's socket at $XDG_RUNTIME_DIR/at-spi/bus (or in the cache folder), where the
    // bus of a test running beside this one would take its place.
    launcher_ =
        std::make_unique<Process>(std::vector<std::string>{LAUNCHER, "--launch-immediately"},
                                  EnvChanges{{"DBUS_SESSION_BUS_ADDRESS", bus.address()},
                                             {"XDG_RUNTIME_DIR", logs_.path().string()},
                                             {"XDG_CACHE_HOME", logs_.path().string()},
                                             {"DISPLAY", std::nullopt},
                                             {"WAYLAND_DISPLAY", std::nullopt}},
                                  bus.log_dir(), "at-spi-bus-launcher");
    // address_ is reassigned on every attempt, so it holds the launcher's answer once the loop
    // ends.
    if (!wait_until(
            [&] { return !(address_ = accessibility_bus_address(bus.address())).empty(); })) {
        throw std::runtime_error("the accessibility bus did not start: " +
                                 launcher_->read_stderr());
    }
}

Accessibility::~Accessibility() = default;

std::string Accessibility::probe(const std::vector<std::string>& arguments) const {
    std::vector<std::string> argv = {ACCESSIBILITY_PROBE};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // The probe reaches only this accessibility bus: the session bus and the display are removed
    // from its environment so it cannot find another one.
    Process probe(argv,
                  EnvChanges{{"AT_SPI_BUS_ADDRESS", address_},
                             {"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
                             {"DISPLAY", std::nullopt}},
                  logs_.path(), "accessibility-probe");
    auto status = probe.wait_for_exit(std::chrono::seconds(30));
    // A probe still running after 30 seconds, killed by a signal or exiting non-zero all give
    // "!failed".
    if (!status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0) return "!failed";
    return probe.read_stdout();
}

std::vector<AccessibleWidget> Accessibility::widgets(pid_t pid) const {
    std::vector<AccessibleWidget> out;
    // A look can miss on a busy machine (a call that times out, a registry not yet told of the
    // program); a few more before saying the program shows nothing.
    std::string text;
    // Up to four looks, 250 ms apart; an empty listing is retried as well, and if it stays empty
    // it parses to no widgets.
    for (int attempt = 0; attempt < 4; ++attempt) {
        text = probe({std::to_string(pid)});
        if (text != "!failed" && !text.empty()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    if (text == "!failed") return out;
    std::vector<std::string> roles;
    for (const std::string& line : split(text, '\n')) {
        auto fields = split(line, '\t');
        // Lines with a different number of fields are skipped. The fields are depth, role, name,
        // showing, enabled, x, y ("-" when unknown), width, height and comma-separated actions.
        if (fields.size() != 10) continue;
        AccessibleWidget widget;
        const std::size_t depth = std::stoul(fields[0]);
        widget.role = fields[1];
        widget.name = fields[2];
        widget.showing = fields[3] == "1";
        widget.enabled = fields[4] == "1";
        if (fields[5] != "-") widget.x = std::stoi(fields[5]);
        if (fields[6] != "-") widget.y = std::stoi(fields[6]);
        widget.width = std::stoi(fields[7]);
        widget.height = std::stoi(fields[8]);
        if (!fields[9].empty()) widget.actions = split(fields[9], ',');
        // `roles` holds the chain of roles from the root: cut back to this widget's depth, then
        // its own role is appended. After a path of [frame, panel, label], a widget at depth 2
        // with role "button" gets [frame, panel, button].
        roles.resize(depth);
        roles.push_back(widget.role);
        widget.path = roles;
        out.push_back(std::move(widget));
    }
    return out;
}

std::string Accessibility::describe(pid_t pid) const {
    std::string out;
    auto all = widgets(pid);
    if (all.empty()) return "(the program has no accessible objects on " + address_ + ")\n";
    for (const auto& widget : all) {
        // Indented two spaces per level below the root; each path holds at least the widget's own
        // role, so the subtraction cannot wrap.
        out += std::string(2 * (widget.path.size() - 1), ' ') + widget.role + " \"" + widget.name +
               "\"" + (widget.showing ? "" : " (hidden)") + (widget.enabled ? "" : " (greyed)");
        // A position is printed only when both coordinates are known.
        if (widget.x && widget.y)
            out += " @" + std::to_string(*widget.x) + "," + std::to_string(*widget.y) + " " +
                   std::to_string(widget.width) + "x" + std::to_string(widget.height);
        for (const auto& action : widget.actions)
            out += " [" + action + "]";
        out += "\n";
    }
    return out;
}

bool Accessibility::showing(pid_t pid, const std::string& role, const std::string& name) const {
    for (const auto& widget : widgets(pid)) {
        if (matches(widget, role, name)) return true;
    }
    return false;
}

std::optional<AccessibleWidget> Accessibility::find(pid_t pid, const std::string& role,
                                                    const std::string& name,
                                                    std::chrono::milliseconds timeout) const {
    return find_where(
        pid, [&](const AccessibleWidget& widget) { return matches(widget, role, name); }, timeout);
}

std::optional<AccessibleWidget> Accessibility::find_where(
    pid_t pid, const std::function<bool(const AccessibleWidget&)>& wanted,
    std::chrono::milliseconds timeout) const {
    std::optional<AccessibleWidget> found;
    wait_until(
        [&] {
            for (auto& widget : widgets(pid)) {
                // The widget must be showing in addition to satisfying `wanted`; the first such
                // widget in the listing wins.
                if (widget.showing && wanted(widget)) {
                    found = std::move(widget);
                    return true;
                }
            }
            return false;
        },
        timeout, std::chrono::milliseconds(100));
    return found;
}

bool Accessibility::act(pid_t pid, const std::string& role, const std::string& name,
                        const std::string& action, std::chrono::milliseconds timeout) const {
    return act_where(
        pid, [&](const AccessibleWidget& widget) { return matches(widget, role, name); }, action,
        timeout);
}

bool Accessibility::act_where(pid_t pid, const std::function<bool(const AccessibleWidget&)>& wanted,
                              const std::string& action, std::chrono::milliseconds timeout) const {
    return wait_until(
        [&] {
            auto all = widgets(pid);
            // Only the first showing match is acted on. If its probe fails, wait_until looks
            // again, so a widget that moved in the listing is found afresh.
            for (std::size_t i = 0; i < all.size(); ++i) {
                if (!all[i].showing || !wanted(all[i])) continue;
                // The probe is given the program, the widget's index in this listing, the action
                // and the widget's name.
                return probe({std::to_string(pid), std::to_string(i), action, all[i].name}) !=
                       "!failed";
            }
            return false;
        },
        timeout, std::chrono::milliseconds(100));
}

}  // namespace tarno_vesk::e2e
