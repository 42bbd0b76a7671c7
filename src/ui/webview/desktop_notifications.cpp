#include "webview/desktop_notifications.hpp"

#include <algorithm>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "glib/gobject_ptr.hpp"
#include "webview/page.hpp"
#include "window/main_window.hpp"

// WebKitGTK 2.50.6 sends a notification to the same service itself when nobody takes
// "show-notification", but: it asks the service for its capabilities synchronously with a limit
// of 20 ms, once a process, and shows no notification for the rest of the process when that
// passes (a service the bus starts on demand is never that fast); it names the program by its
// application id, which is not the name of the program's desktop entry; its one button says
// "Acknowledge" in English; and it hands the page's text to services that read markup as it is.
// So the program sends them itself.

namespace tarno_vesk {
namespace {

constexpr const char* SERVICE = "org.freedesktop.Notifications";
constexpr const char* SERVICE_PATH = "/org/freedesktop/Notifications";
// The action of a click on the notification itself, and its label where a service shows one.
constexpr const char* DEFAULT_ACTION = "default";
constexpr const char* SHOW = "نمایش";

// What the steps of showing one notification carry from call to answer. When the page has
// ended in between, its calls were cancelled and the page is not touched.
struct Step {
    Page* page = nullptr;
    std::shared_ptr<ShownNotification> shown;
};

std::shared_ptr<ShownNotification> find_shown(const DesktopNotifications& state, auto matches) {
    auto found = std::ranges::find_if(state.shown, matches);
    return found != state.shown.end() ? *found : nullptr;
}

void forget(DesktopNotifications& state, const std::shared_ptr<ShownNotification>& shown) {
    if (std::erase(state.shown, shown) == 0) return;
    g_signal_handler_disconnect(shown->notification.get(), shown->closed_handler);
}

void close_on_service(const DesktopNotifications& state, guint32 id) {
    g_dbus_connection_call(state.bus.get(), SERVICE, SERVICE_PATH, SERVICE, "CloseNotification",
                           g_variant_new("(u)", id), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                           nullptr, nullptr);
}

// The notification could not reach the desktop (no session bus, no service): the page hears
// that it closed.
void give_up(DesktopNotifications& state, const std::shared_ptr<ShownNotification>& shown) {
    forget(state, shown);
    if (!shown->withdrawn) webkit_notification_close(shown->notification.get());
}

// The answer to one step's call: the step back with its page, or nothing to go on with, when the
// page has ended (its calls were cancelled) or the call failed (the notification is given up).
std::unique_ptr<Step> resume(gpointer data, bool answered, const GError* error) {
    std::unique_ptr<Step> step(static_cast<Step*>(data));
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) return nullptr;
    if (!answered) {
        give_up(step->page->desktop_notifications, step->shown);
        return nullptr;
    }
    return step;
}

void on_notified(GObject* bus, GAsyncResult* result, gpointer data) {
    GErrorPtr error;
    GError* raw = nullptr;
    GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &raw));
    error.reset(raw);
    auto step = resume(data, reply != nullptr, error.get());
    if (!step) return;
    DesktopNotifications& state = step->page->desktop_notifications;
    g_variant_get(reply.get(), "(u)", &step->shown->id);
    if (step->shown->withdrawn) {
        close_on_service(state, step->shown->id);
        forget(state, step->shown);
    }
}

void on_capabilities(GObject* bus, GAsyncResult* result, gpointer data) {
    GError* raw = nullptr;
    GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &raw));
    GErrorPtr error(raw);
    auto step = resume(data, reply != nullptr, error.get());
    if (!step) return;
    bool markup = false;
    bool actions = false;
    GVariantPtr capabilities(g_variant_get_child_value(reply.get(), 0));
    for (gsize i = 0; i < g_variant_n_children(capabilities.get()); ++i) {
        const char* capability = nullptr;
        g_variant_get_child(capabilities.get(), i, "&s", &capability);
        markup = markup || std::string_view(capability) == "body-markup";
        actions = actions || std::string_view(capability) == "actions";
    }

    WebKitNotification* notification = step->shown->notification.get();
    const char* body = webkit_notification_get_body(notification);
    // A service that reads markup would take "<" and "&" in the page's text for markup.
    GCharPtr text(markup ? g_markup_escape_text(body != nullptr ? body : "", -1)
                         : g_strdup(body != nullptr ? body : ""));
    GVariantBuilder action_list;
    g_variant_builder_init(&action_list, G_VARIANT_TYPE("as"));
    if (actions) {
        g_variant_builder_add(&action_list, "s", DEFAULT_ACTION);
        g_variant_builder_add(&action_list, "s", SHOW);
    }
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    // The desktop entry and the icon are named after the application id, so that the desktop
    // says whose notification it is.
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(APPLICATION_ID));
    GVariant* notify =
        g_variant_new("(susssasa{sv}i)", PROGRAM_NAME, step->shown->id, APPLICATION_ID,
                      step->shown->title.c_str(), text.get(), &action_list, &hints, -1);
    GCancellable* cancellable = step->page->cancellable.get();
    g_dbus_connection_call(G_DBUS_CONNECTION(bus), SERVICE, SERVICE_PATH, SERVICE, "Notify", notify,
                           G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, cancellable,
                           on_notified, step.release());
}

// The service's signals about the notifications it shows, for all programs.
void on_service_signal(GDBusConnection*, const char*, const char*, const char*, const char* name,
                       GVariant* parameters, gpointer data) {
    Page& page = *static_cast<Page*>(data);
    DesktopNotifications& state = page.desktop_notifications;
    guint32 id = 0;
    if (std::string_view(name) == "ActionInvoked" &&
        g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
        const char* action = nullptr;
        g_variant_get(parameters, "(u&s)", &id, &action);
        auto shown = find_shown(state, [&](const auto& s) { return s->id == id; });
        if (!shown || std::string_view(action) != DEFAULT_ACTION) return;
        GtkRoot* window = gtk_widget_get_root(GTK_WIDGET(page.web_view));
        if (GTK_IS_WINDOW(window)) gtk_window_present(GTK_WINDOW(window));
        webkit_notification_clicked(shown->notification.get());
    } else if (std::string_view(name) == "NotificationClosed" &&
               g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
        g_variant_get(parameters, "(uu)", &id, nullptr);
        auto shown = find_shown(state, [&](const auto& s) { return s->id == id; });
        if (!shown) return;
        forget(state, shown);
        webkit_notification_close(shown->notification.get());
    }
}

void on_bus(GObject*, GAsyncResult* result, gpointer data) {
    GError* raw = nullptr;
    GObjectPtr<GDBusConnection> bus(g_bus_get_finish(result, &raw));
    GErrorPtr error(raw);
    auto step = resume(data, bus != nullptr, error.get());
    if (!step) return;
    DesktopNotifications& state = step->page->desktop_notifications;
    if (!state.bus) {
        state.bus = std::move(bus);
        state.subscription = g_dbus_connection_signal_subscribe(
            state.bus.get(), SERVICE, SERVICE, nullptr, SERVICE_PATH, nullptr,
            G_DBUS_SIGNAL_FLAGS_NONE, on_service_signal, step->page, nullptr);
    }
    GCancellable* cancellable = step->page->cancellable.get();
    g_dbus_connection_call(state.bus.get(), SERVICE, SERVICE_PATH, SERVICE, "GetCapabilities",
                           nullptr, G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, -1, cancellable,
                           on_capabilities, step.release());
}

// The page closed the notification (notification.close(), or another with the same tag).
void on_closed_by_page(WebKitNotification* notification, gpointer data) {
    DesktopNotifications& state = static_cast<Page*>(data)->desktop_notifications;
    auto shown =
        find_shown(state, [&](const auto& s) { return s->notification.get() == notification; });
    if (!shown) return;
    if (shown->id == 0) {
        shown->withdrawn = true;  // closed on the service once it has answered
        return;
    }
    close_on_service(state, shown->id);
    forget(state, shown);
}

// The title the desktop shows: the page's own for the application's pages, else with the site
// before it. The engine does not say which document showed the notification: while frames of
// other origins are in the page, none is named.
std::string title_on_desktop(const Page& page, const std::string& origin,
                             WebKitNotification* notification) {
    const char* title = webkit_notification_get_title(notification);
    std::string text = title != nullptr ? title : "";
    if (!origin.empty() && is_application_address(page.navigation.sites, origin)) return text;
    return site_notification_title(origin, text);
}

gboolean on_show_notification(WebKitWebView*, WebKitNotification* notification, gpointer data) {
    Page& page = *static_cast<Page*>(data);
    DesktopNotifications& state = page.desktop_notifications;
    const std::string origin = asking_origin(page);
    if (!notification_allowed(state.limit, origin)) {
        // Dropped, and told to the page as closed, so the engine lets it go.
        webkit_notification_close(notification);
        return TRUE;
    }
    // Shown again, it replaces itself on the service.
    auto shown =
        find_shown(state, [&](const auto& s) { return s->notification.get() == notification; });
    if (!shown) {
        shown = std::make_shared<ShownNotification>();
        shown->notification.reset(WEBKIT_NOTIFICATION(g_object_ref(notification)));
        shown->closed_handler =
            g_signal_connect(notification, "closed", G_CALLBACK(on_closed_by_page), &page);
        state.shown.push_back(shown);
    }
    shown->title = title_on_desktop(page, origin, notification);
    g_bus_get(G_BUS_TYPE_SESSION, page.cancellable.get(), on_bus, new Step{&page, shown});
    return TRUE;
}

}  // namespace

DesktopNotifications::~DesktopNotifications() {
    if (subscription != 0) g_dbus_connection_signal_unsubscribe(bus.get(), subscription);
    for (const auto& item : shown)
        g_signal_handler_disconnect(item->notification.get(), item->closed_handler);
}

void attach_desktop_notifications(Page& page) {
    page_connect(page, page.web_view, "show-notification", G_CALLBACK(on_show_notification));
}

}  // namespace tarno_vesk
