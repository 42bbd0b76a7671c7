// Sites asking for a permission: a Persian question in the window, the answer the page sees,
// the answer remembered across starts, questions that go with their page, and notifications
// that reach the desktop's notification service.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <future>
#include <mutex>

#include "e2e/support/e2e_support.hpp"
#include "glib/gobject_ptr.hpp"
#include "screen.hpp"
#include "settings/permission_store.hpp"
#include "shell_fixture.hpp"

namespace tarno_vesk::e2e {
namespace {

namespace fs = std::filesystem;

const EnvChanges PERSIAN = {{"LANG", "fa_IR.UTF-8"}, {"LANGUAGE", "fa"}};
constexpr const char* ALLOW = "اجازه دادن";
constexpr const char* DENY = "اجازه ندادن";
constexpr const char* CLOSE = "بستن";

enum class Answer { allow, deny };

// The middle of the window: always the page, which is one big button on the test pages.
bool click_page(XDisplay* display, XWindow window) {
    auto size = window_size(display, window);
    return size && click(display, window, size->width / 2, size->height * 2 / 3);
}

// Clicks the page until `done`. A click can be lost on a loaded machine (seen under the
// sanitizers); permissions.html asks once, however many clicks reach it.
bool click_page_until(XDisplay* display, XWindow window, const std::function<bool()>& done) {
    for (int click = 0; click < 3; ++click) {
        if (!click_page(display, window)) return false;
        if (wait_until(done, std::chrono::seconds(10))) return true;
    }
    return false;
}

// A stand-in for the desktop's notification service on that bus: it records what it is asked
// to show and close, and clicks and dismisses notifications as a user would.
class FakeNotificationService {
  public:
    struct Shown {
        guint32 id = 0;
        std::string program, icon, title, body, desktop_entry;
        std::vector<std::string> actions;
    };

    explicit FakeNotificationService(const std::string& address)
        : context_(g_main_context_new(), g_main_context_unref),
          loop_(g_main_loop_new(context_.get(), FALSE), g_main_loop_unref) {
        std::promise<std::string> started;
        thread_ = std::thread([&] {
            g_main_context_push_thread_default(context_.get());
            started.set_value(serve(address));
            g_main_loop_run(loop_.get());
            g_main_context_pop_thread_default(context_.get());
        });
        std::string problem = started.get_future().get();
        if (!problem.empty()) {
            stop();
            throw std::runtime_error("notification service: " + problem);
        }
    }
    ~FakeNotificationService() { stop(); }
    FakeNotificationService(const FakeNotificationService&) = delete;
    FakeNotificationService& operator=(const FakeNotificationService&) = delete;

    std::vector<Shown> shown() const {
        std::lock_guard lock(mutex_);
        return shown_;
    }
    std::vector<guint32> closed_by_program() const {
        std::lock_guard lock(mutex_);
        return closed_;
    }
    void click(guint32 id) { emit("ActionInvoked", g_variant_new("(us)", id, "default")); }
    void dismiss(guint32 id) { emit("NotificationClosed", g_variant_new("(uu)", id, 2u)); }

  private:
    static constexpr const char* NAME = "org.freedesktop.Notifications";
    static constexpr const char* PATH = "/org/freedesktop/Notifications";
    static constexpr const char* INTERFACE_XML =
        "<node><interface name='org.freedesktop.Notifications'>"
        "<method name='GetCapabilities'><arg type='as' direction='out'/></method>"
        "<method name='Notify'><arg type='s' direction='in'/><arg type='u' direction='in'/>"
        "<arg type='s' direction='in'/><arg type='s' direction='in'/>"
        "<arg type='s' direction='in'/><arg type='as' direction='in'/>"
        "<arg type='a{sv}' direction='in'/><arg type='i' direction='in'/>"
        "<arg type='u' direction='out'/></method>"
        "<method name='CloseNotification'><arg type='u' direction='in'/></method>"
        "<method name='GetServerInformation'><arg type='s' direction='out'/>"
        "<arg type='s' direction='out'/><arg type='s' direction='out'/>"
        "<arg type='s' direction='out'/></method>"
        "<signal name='NotificationClosed'><arg type='u'/><arg type='u'/></signal>"
        "<signal name='ActionInvoked'><arg type='u'/><arg type='s'/></signal>"
        "</interface></node>";

    // Connects, offers the interface and takes the name; an empty text when all went well.
    std::string serve(const std::string& address) {
        GError* error = nullptr;
        connection_.reset(g_dbus_connection_new_for_address_sync(
            address.c_str(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error));
        if (!connection_) return GErrorPtr(error)->message;
        std::unique_ptr<GDBusNodeInfo, decltype(&g_dbus_node_info_unref)> node(
            g_dbus_node_info_new_for_xml(INTERFACE_XML, nullptr), g_dbus_node_info_unref);
        static const GDBusInterfaceVTable vtable = {on_method, nullptr, nullptr, {}};
        if (g_dbus_connection_register_object(connection_.get(), PATH, node->interfaces[0], &vtable,
                                              this, nullptr, &error) == 0) {
            return GErrorPtr(error)->message;
        }
        GVariantPtr reply(g_dbus_connection_call_sync(
            connection_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
            "org.freedesktop.DBus", "RequestName", g_variant_new("(su)", NAME, 4u),
            G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error));
        if (!reply) return GErrorPtr(error)->message;
        guint32 result = 0;
        g_variant_get(reply.get(), "(u)", &result);
        return result == 1 ? "" : "the name is taken";
    }

    static void on_method(GDBusConnection*, const char*, const char*, const char*,
                          const char* method, GVariant* parameters,
                          GDBusMethodInvocation* invocation, gpointer data) {
        auto& self = *static_cast<FakeNotificationService*>(data);
        std::string_view name = method;
        if (name == "GetCapabilities") {
            const char* capabilities[] = {"body", "body-markup", "actions", nullptr};
            g_dbus_method_invocation_return_value(
                invocation, g_variant_new("(^as)", const_cast<char**>(capabilities)));
        } else if (name == "GetServerInformation") {
            g_dbus_method_invocation_return_value(
                invocation, g_variant_new("(ssss)", "fake", "test", "1", "1.2"));
        } else if (name == "Notify") {
            const char *program, *icon, *title, *body;
            guint32 replaces = 0;
            gint32 timeout = 0;
            GVariantIter* actions = nullptr;
            GVariant* hints = nullptr;
            g_variant_get(parameters, "(&su&s&s&sas@a{sv}i)", &program, &replaces, &icon, &title,
                          &body, &actions, &hints, &timeout);
            Shown shown{0, program, icon, title, body, "", {}};
            for (const char* action; g_variant_iter_loop(actions, "&s", &action);)
                shown.actions.emplace_back(action);
            g_variant_iter_free(actions);
            const char* entry = nullptr;
            if (g_variant_lookup(hints, "desktop-entry", "&s", &entry)) shown.desktop_entry = entry;
            g_variant_unref(hints);
            {
                std::lock_guard lock(self.mutex_);
                shown.id = replaces != 0 ? replaces : self.next_id_++;
                self.shown_.push_back(shown);
            }
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", shown.id));
        } else if (name == "CloseNotification") {
            guint32 id = 0;
            g_variant_get(parameters, "(u)", &id);
            {
                std::lock_guard lock(self.mutex_);
                self.closed_.push_back(id);
            }
            g_dbus_method_invocation_return_value(invocation, nullptr);
            self.emit("NotificationClosed", g_variant_new("(uu)", id, 3u));
        }
    }

    void emit(const char* signal, GVariant* parameters) {
        g_dbus_connection_emit_signal(connection_.get(), nullptr, PATH, NAME, signal, parameters,
                                      nullptr);
    }

    void stop() {
        g_main_loop_quit(loop_.get());
        if (thread_.joinable()) thread_.join();
    }

    std::unique_ptr<GMainContext, decltype(&g_main_context_unref)> context_;
    std::unique_ptr<GMainLoop, decltype(&g_main_loop_unref)> loop_;
    GObjectPtr<GDBusConnection> connection_;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<Shown> shown_;
    std::vector<guint32> closed_;
    guint32 next_id_ = 1;
};

// One kind of request answered once by a click, then seen again after a restart.
struct Case {
    std::string kind;  // what permissions.html asks for
    Answer answer;
    std::string at_first_start;  // what the page knows before it asks
    std::string answered;        // what it hears once the user has answered
    std::string after_restart;   // what it knows at the next start, before it asks again
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.kind << (c.answer == Answer::allow ? " allowed" : " denied");
}

const std::string COPIED = "متن کپی‌شده در برنامهٔ دیگر 123";

// WebKitGTK 2.50 shows a page a refusal only once the page asks: until then a denied
// notification reads "default" and a denied query "prompt", as if never asked.
const Case CASES[] = {
    {"notifications", Answer::allow, "start default prompt", "notifications granted",
     "start granted granted"},
    {"notifications", Answer::deny, "start default prompt", "notifications denied",
     "start default prompt"},
    {"geolocation", Answer::allow, "start prompt", "geolocation granted", "start granted"},
    {"geolocation", Answer::deny, "start prompt", "geolocation denied", "start prompt"},
    {"clipboard", Answer::allow, "start -", "clipboard " + COPIED, "start -"},
    {"clipboard", Answer::deny, "start -", "clipboard NotAllowedError", "start -"},
    // WebKitGTK 2.50 by itself grants pointer lock without asking. Once allowed, the engine
    // grabs the X pointer, which now and then fails while the window manager still holds it
    // from the click; so only the refusal is checked here.
    {"pointer-lock", Answer::deny, "start -", "pointer-lock refused", "start -"},
};

class PermissionsE2e : public ShellE2e, public ::testing::WithParamInterface<Case> {};

TEST_P(PermissionsE2e, AnsweredOnceByAClickAndRememberedAfterARestart) {
    const Case& c = GetParam();
    const std::string page = pages.url("permissions.html") + "?" + c.kind;
    // Text copied in another program, for the page to read.
    std::unique_ptr<Process> copied;
    if (c.kind == "clipboard") {
        copied = std::make_unique<Process>(
            std::vector<std::string>{"sh", "-c",
                                     "printf %s \"$TEXT\" | xclip -selection clipboard"},
            EnvChanges{{"DISPLAY", xvfb->display()}, {"TEXT", COPIED}}, tmp.path(), "xclip");
        ASSERT_TRUE(wait_until([&] {
            Process paste({"xclip", "-o", "-selection", "clipboard"},
                          {{"DISPLAY", xvfb->display()}}, tmp.path(), "xclip-out");
            return paste.wait_for_exit() && paste.read_stdout() == COPIED;
        }));
    }
    {
        auto shell = start(page, accessible(PERSIAN));
        auto window = find_window_by_pid(x, shell->pid());
        ASSERT_TRUE(window);
        ASSERT_TRUE(wait_for_backup(c.at_first_start));
        EXPECT_FALSE(a11y().showing(shell->pid(), "push button", ALLOW));
        ASSERT_TRUE(click_page_until(
            x, *window, [&] { return a11y().showing(shell->pid(), "push button", ALLOW); }));
        save_screenshot("permission-" + c.kind + ".png");
        // Nothing is decided until the user clicks.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        EXPECT_EQ(backups().size(), 1u);
        ASSERT_TRUE(
            a11y().act(shell->pid(), "push button", c.answer == Answer::allow ? ALLOW : DENY));
        ASSERT_TRUE(wait_for_backup(c.answered)) << ::testing::PrintToString(backups());
        EXPECT_TRUE(
            wait_until([&] { return !a11y().showing(shell->pid(), "push button", ALLOW); }));
        send_close_request(x, *window);
        expect_exit_status_zero(*shell);
    }
    auto kept = load_permissions(data_dir() / "webview2");
    ASSERT_EQ(kept.records.size(), 1u);
    EXPECT_EQ(kept.records[0].allowed, c.answer == Answer::allow);

    auto shell = start(page, accessible(PERSIAN));
    auto window = find_window_by_pid(x, shell->pid());
    ASSERT_TRUE(window);
    ASSERT_TRUE(wait_for_backup(c.after_restart, c.after_restart == c.at_first_start ? 2 : 1));
    ASSERT_TRUE(click_page_until(x, *window, [&] { return has_backup(c.answered, 2); }));
    EXPECT_FALSE(a11y().showing(shell->pid(), "push button", ALLOW));
}

INSTANTIATE_TEST_SUITE_P(Kinds, PermissionsE2e, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             std::string name = info.param.kind;
                             std::erase(name, '-');
                             return name +
                                    (info.param.answer == Answer::allow ? "Allowed" : "Denied");
                         });

// A question nobody answered goes with the document that asked, or with the window: denied,
// not remembered, and asked again next time. Closing the question is no answer either.
TEST_F(ShellE2e, AnUnansweredQuestionGoesWithItsPage) {
    const fs::path store = data_dir() / "webview2" / PERMISSIONS_FILE;
    {
        auto shell =
            start(pages.url("permissions.html") + "?geolocation&leave", accessible(PERSIAN));
        auto window = find_window_by_pid(x, shell->pid());
        ASSERT_TRUE(window);
        ASSERT_TRUE(wait_for_backup("start prompt"));
        ASSERT_TRUE(click_page(x, *window));
        ASSERT_TRUE(wait_until([&] { return a11y().showing(shell->pid(), "push button", ALLOW); }));

        // The page goes to itself again (clicked again if a loaded machine lost the click).
        ASSERT_TRUE(click_page_until(x, *window, [&] { return has_backup("start prompt", 2); }));
        EXPECT_TRUE(
            wait_until([&] { return !a11y().showing(shell->pid(), "push button", ALLOW); }));
        EXPECT_EQ(backups().size(), 2u);  // the page that asked heard nothing more

        // The new page asks again, and the window is closed with the question open.
        ASSERT_TRUE(click_page_until(
            x, *window, [&] { return a11y().showing(shell->pid(), "push button", ALLOW); }));
        send_close_request(x, *window);
        expect_exit_status_zero(*shell);
        EXPECT_FALSE(fs::exists(store));
    }
    auto shell = start(pages.url("permissions.html") + "?geolocation", accessible(PERSIAN));
    auto window = find_window_by_pid(x, shell->pid());
    ASSERT_TRUE(window);
    ASSERT_TRUE(wait_for_backup("start prompt", 3));
    ASSERT_TRUE(click_page(x, *window));
    // Asked again; closed with its close button.
    ASSERT_TRUE(a11y().act(shell->pid(), "push button", CLOSE)) << a11y().describe(shell->pid());
    ASSERT_TRUE(wait_for_backup("geolocation denied"));
    EXPECT_TRUE(wait_until([&] { return !a11y().showing(shell->pid(), "push button", ALLOW); }));
    EXPECT_FALSE(fs::exists(store));
}

// A page's notification reaches the desktop's notification service on the session bus, as the
// program, with the page's text kept as text; a click on it reaches the page, and so does its
// closing, either way.
TEST_F(ShellE2e, NotificationsReachTheDesktopService) {
    SessionBus bus;
    FakeNotificationService service(bus.address());
    std::string origin = pages.url("");
    origin.pop_back();  // "http://127.0.0.1:PORT"
    PermissionStore allowed;
    remember_permission(allowed, origin, "notifications", true);
    ASSERT_TRUE(save_permissions(data_dir() / "webview2", allowed));

    EnvChanges env = PERSIAN;
    env["DBUS_SESSION_BUS_ADDRESS"] = bus.address();
    auto shell = start(pages.url("notify.html"), env);
    ASSERT_TRUE(wait_for_backup("shown"));
    ASSERT_TRUE(wait_until([&] { return service.shown().size() == 1; }));
    const auto first = service.shown()[0];
    EXPECT_EQ(first.program, "تارنو وسک");
    // Named as the installed desktop entry and icon are.
    EXPECT_EQ(first.desktop_entry, "com.quillmere.TarnoVesk");
    EXPECT_EQ(first.icon, "com.quillmere.TarnoVesk");
    EXPECT_EQ(first.title, "موجودی کم است");
    EXPECT_EQ(first.body, "شیر &lt; ۵ &amp; ماست");  // the service reads markup
    EXPECT_EQ(first.actions.size(), 2u);
    EXPECT_EQ(first.actions.front(), "default");

    service.click(first.id);
    ASSERT_TRUE(wait_for_backup("clicked"));
    // The page closes its second notification as soon as it is shown.
    ASSERT_TRUE(wait_for_backup("second closed"));
    ASSERT_TRUE(wait_until([&] { return service.shown().size() == 2; }));
    const guint32 second = service.shown()[1].id;
    EXPECT_TRUE(wait_until([&] {
        auto closed = service.closed_by_program();
        return std::find(closed.begin(), closed.end(), second) != closed.end();
    }));

    service.dismiss(first.id);
    ASSERT_TRUE(wait_for_backup("closed"));
    auto window = find_window_by_pid(x, shell->pid());
    ASSERT_TRUE(window);
    send_close_request(x, *window);
    expect_exit_status_zero(*shell);
}

// A site the user allowed that shows 200 notifications at once gets five on the desktop, each
// named with the site, never as the program's own; the page hears the rest closed.
TEST_F(ShellE2e, AnotherSitesNotificationsNameItAndAreFew) {
    HttpServer other{TARNO_VESK_TEST_PAGES, "127.0.0.2"};
    std::atomic<bool> rest_closed{false};
    other.set_handler("/trust/done", [&](const HttpRequest&) {
        rest_closed = true;
        return HttpResponse{204, "text/plain", "", {}};
    });
    SessionBus bus;
    FakeNotificationService service(bus.address());
    const std::string site = "http://127.0.0.2:" + std::to_string(other.port());
    PermissionStore allowed;
    remember_permission(allowed, site, "notifications", true);
    ASSERT_TRUE(save_permissions(data_dir() / "webview2", allowed));

    EnvChanges env = PERSIAN;
    env["DBUS_SESSION_BUS_ADDRESS"] = bus.address();
    auto shell = start(pages.url("trust/go.html") + "?" + other.url("trust/notifies.html"), env);
    ASSERT_TRUE(wait_for_backup("app up"));
    ASSERT_TRUE(wait_until([&] { return rest_closed.load(); }, 60s));
    ASSERT_TRUE(wait_until([&] { return service.shown().size() == 5; }));
    // Whatever else was on its way has reached the service by now.
    std::this_thread::sleep_for(2s);
    const auto shown = service.shown();
    ASSERT_EQ(shown.size(), 5u);
    for (const auto& notification : shown) {
        EXPECT_NE(notification.title.find(site), std::string::npos) << notification.title;
        EXPECT_NE(notification.title.find("پیام "), std::string::npos) << notification.title;
    }
    auto window = find_window_by_pid(x, shell->pid());
    ASSERT_TRUE(window);
    send_close_request(x, *window);
    expect_exit_status_zero(*shell);
}

// Without a session bus a notification cannot be shown: the page hears it closed, and the
// program goes on.
TEST_F(ShellE2e, NotificationsWithoutASessionBusCloseQuietly) {
    std::string origin = pages.url("");
    origin.pop_back();
    PermissionStore allowed;
    remember_permission(allowed, origin, "notifications", true);
    ASSERT_TRUE(save_permissions(data_dir() / "webview2", allowed));

    auto shell = start(pages.url("notify.html"), PERSIAN);
    ASSERT_TRUE(wait_for_backup("shown"));
    ASSERT_TRUE(wait_for_backup("closed"));
    auto window = find_window_by_pid(x, shell->pid());
    ASSERT_TRUE(window);
    send_close_request(x, *window);
    expect_exit_status_zero(*shell);
}

}  // namespace
}  // namespace tarno_vesk::e2e
