// AT-SPI through libatspi, which talks D-Bus synchronously: every call here returns once the
// program has answered.
#include "e2e/support/accessibility.hpp"

#include <atspi/atspi.h>
#include <gio/gio.h>

#include <cstdlib>
#include <stdexcept>
#include <string_view>

namespace tarno_vesk::e2e {
namespace {

constexpr const char* LAUNCHER = "/usr/libexec/at-spi-bus-launcher";

struct Unref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using Ref = std::unique_ptr<T, Unref>;

std::string take_text(gchar* text) {
    std::string out = text != nullptr ? text : "";
    g_free(text);
    return out;
}

// The address of the accessibility bus, as the launcher on the session bus `bus` gives it.
std::string accessibility_bus_address(const std::string& session) {
    GError* error = nullptr;
    Ref<GDBusConnection> connection(g_dbus_connection_new_for_address_sync(
        session.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error));
    if (!connection) {
        std::string why = error->message;
        g_error_free(error);
        throw std::runtime_error("cannot reach the session bus: " + why);
    }
    GVariant* reply = g_dbus_connection_call_sync(
        connection.get(), "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr,
        G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
    if (reply == nullptr) {
        g_error_free(error);
        return {};
    }
    const char* address = nullptr;
    g_variant_get(reply, "(&s)", &address);
    std::string out = address;
    g_variant_unref(reply);
    return out;
}

void collect(AtspiAccessible* object, std::vector<std::string> path,
             std::vector<AccessibleWidget>& out, int depth, bool parent_showing) {
    if (depth > 60) return;
    AccessibleWidget widget;
    widget.role = take_text(atspi_accessible_get_role_name(object, nullptr));
    widget.name = take_text(atspi_accessible_get_name(object, nullptr));
    Ref<AtspiStateSet> states(atspi_accessible_get_state_set(object));
    const bool visible = states && atspi_state_set_contains(states.get(), ATSPI_STATE_VISIBLE);
    widget.enabled = states && atspi_state_set_contains(states.get(), ATSPI_STATE_SENSITIVE);
    if (Ref<AtspiComponent> component{atspi_accessible_get_component_iface(object)}) {
        if (AtspiRect* box =
                atspi_component_get_extents(component.get(), ATSPI_COORD_TYPE_WINDOW, nullptr)) {
            widget.x = box->x;
            widget.y = box->y;
            widget.width = box->width;
            widget.height = box->height;
            g_free(box);
        }
    }
    if (Ref<AtspiAction> action{atspi_accessible_get_action_iface(object)}) {
        gint count = atspi_action_get_n_actions(action.get(), nullptr);
        for (gint i = 0; i < count; ++i)
            widget.actions.push_back(
                take_text(atspi_action_get_action_name(action.get(), i, nullptr)));
    }
    // GTK 4.8 marks only its windows SHOWING; a widget is on screen when it and everything
    // around it are visible and it takes some room (a closed revealer's child takes none).
    widget.showing = depth == 0 || (parent_showing && visible &&
                                    (!widget.x || (widget.width > 0 && widget.height > 0)));
    path.push_back(widget.role);
    widget.path = path;
    out.push_back(widget);
    const bool showing = widget.showing;
    gint children = atspi_accessible_get_child_count(object, nullptr);
    for (gint i = 0; i < children; ++i) {
        Ref<AtspiAccessible> child(atspi_accessible_get_child_at_index(object, i, nullptr));
        if (child) collect(child.get(), path, out, depth + 1, showing);
    }
}

// The application object of `pid` on the desktop, or nothing.
Ref<AtspiAccessible> application_of(pid_t pid) {
    Ref<AtspiAccessible> desktop(atspi_get_desktop(0));
    gint count = atspi_accessible_get_child_count(desktop.get(), nullptr);
    for (gint i = 0; i < count; ++i) {
        Ref<AtspiAccessible> app(atspi_accessible_get_child_at_index(desktop.get(), i, nullptr));
        if (!app) continue;
        if (static_cast<pid_t>(atspi_accessible_get_process_id(app.get(), nullptr)) == pid) {
            // What the program shows changes under the test: nothing is taken from a cache.
            atspi_accessible_set_cache_mask(app.get(), ATSPI_CACHE_NONE);
            return app;
        }
    }
    return nullptr;
}

bool matches(const AccessibleWidget& widget, const std::string& role, const std::string& name) {
    return widget.showing && widget.role == role && widget.name == name;
}

// Does `action` on the object at `index` of the tree order collect() walks.
bool act_at(AtspiAccessible* object, std::size_t& index, const std::string& action, int depth) {
    if (depth > 60) return false;
    if (index == 0) {
        Ref<AtspiAction> actions{atspi_accessible_get_action_iface(object)};
        if (!actions) return false;
        gint count = atspi_action_get_n_actions(actions.get(), nullptr);
        for (gint i = 0; i < count; ++i) {
            if (take_text(atspi_action_get_action_name(actions.get(), i, nullptr)) == action) {
                return atspi_action_do_action(actions.get(), i, nullptr);
            }
        }
        return false;
    }
    --index;
    gint children = atspi_accessible_get_child_count(object, nullptr);
    for (gint i = 0; i < children; ++i) {
        Ref<AtspiAccessible> child(atspi_accessible_get_child_at_index(object, i, nullptr));
        if (!child) continue;
        if (act_at(child.get(), index, action, depth + 1)) return true;
    }
    return false;
}

}  // namespace

Accessibility::Accessibility(const SessionBus& bus) {
    if (!std::filesystem::exists(LAUNCHER)) {
        throw std::runtime_error(
            "at-spi-bus-launcher not found (install the at-spi2-core package)");
    }
    // Without a display: the launcher would also announce the bus on the X server's root
    // window, where every later program of the server would find it.
    launcher_ =
        std::make_unique<Process>(std::vector<std::string>{LAUNCHER, "--launch-immediately"},
                                  EnvChanges{{"DBUS_SESSION_BUS_ADDRESS", bus.address()},
                                             {"DISPLAY", std::nullopt},
                                             {"WAYLAND_DISPLAY", std::nullopt}},
                                  bus.log_dir(), "at-spi-bus-launcher");
    std::string address;
    if (!wait_until(
            [&] { return !(address = accessibility_bus_address(bus.address())).empty(); })) {
        throw std::runtime_error("the accessibility bus did not start: " +
                                 launcher_->read_stderr());
    }
    static std::string connected;
    if (!connected.empty()) {
        throw std::runtime_error("one accessibility bus per test process");
    }
    connected = address;
    ::setenv("AT_SPI_BUS_ADDRESS", address.c_str(), 1);
    atspi_init();
}

Accessibility::~Accessibility() = default;

std::vector<AccessibleWidget> Accessibility::widgets(pid_t pid) const {
    std::vector<AccessibleWidget> out;
    if (auto app = application_of(pid)) collect(app.get(), {}, out, 0, true);
    return out;
}

std::string Accessibility::describe(pid_t pid) const {
    std::string out;
    auto all = widgets(pid);
    if (all.empty()) return "(the program has no accessible objects)\n";
    for (const auto& widget : all) {
        out += std::string(2 * (widget.path.size() - 1), ' ') + widget.role + " \"" + widget.name +
               "\"" + (widget.showing ? "" : " (hidden)") + (widget.enabled ? "" : " (greyed)");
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
            for (std::size_t i = 0; i < all.size(); ++i) {
                if (!all[i].showing || !wanted(all[i])) continue;
                auto app = application_of(pid);
                std::size_t index = i;
                return app && act_at(app.get(), index, action, 0);
            }
            return false;
        },
        timeout, std::chrono::milliseconds(100));
}

}  // namespace tarno_vesk::e2e
