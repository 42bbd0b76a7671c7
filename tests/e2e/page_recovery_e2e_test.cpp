// The window is never a dead screen and never frozen: a slow load shows the loading line, a
// load that never comes ends on the failure page, which tries again by itself and gives advice
// that fits; a page whose web process keeps crashing, or stops answering, ends on the
// program's own page or question, and comes back through its button.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <future>

#include "e2e/support/e2e_support.hpp"
#include "glib/gobject_ptr.hpp"
#include "page/failure_page.hpp"
#include "shell_fixture.hpp"

namespace tarno_vesk::e2e {
namespace {

using namespace std::chrono_literals;

constexpr const char* LOADING = "در حال بارگذاری صفحه";
constexpr const char* LOAD_AGAIN = "بارگذاری دوبارهٔ صفحه";
constexpr const char* WAIT = "منتظر ماندن";

// A server on 127.0.0.1 whose kernel accepts connections that it never answers.
class SilentServer {
  public:
    SilentServer() : socket_(bind_free_port()) { ::listen(socket_.fd, 64); }
    ~SilentServer() { ::close(socket_.fd); }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;
    std::string url() const { return "http://127.0.0.1:" + std::to_string(socket_.port) + "/"; }

  private:
    BoundSocket socket_;
};

// A server that answers at once, then sends its page a byte a second.
class TricklingServer {
  public:
    TricklingServer() : socket_(bind_free_port()) {
        ::listen(socket_.fd, 8);
        thread_ = std::thread([this] {
            int client = ::accept(socket_.fd, nullptr, nullptr);
            if (client < 0) return;
            char request[4096];
            if (::read(client, request, sizeof request) > 0) {
                const std::string head =
                    "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n\r\n"
                    "<!doctype html><html><body><p>";
                bool sent = ::write(client, head.data(), head.size()) > 0;
                while (sent && !stop_) {
                    std::this_thread::sleep_for(1s);
                    sent = ::write(client, "x", 1) == 1;
                }
            }
            ::close(client);
        });
    }
    ~TricklingServer() {
        stop_ = true;
        ::shutdown(socket_.fd, SHUT_RDWR);
        thread_.join();
        ::close(socket_.fd);
    }
    TricklingServer(const TricklingServer&) = delete;
    TricklingServer& operator=(const TricklingServer&) = delete;
    std::string url() const { return "http://127.0.0.1:" + std::to_string(socket_.port) + "/"; }

  private:
    BoundSocket socket_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A stand-in for NetworkManager on a bus of the test's own, given to the program as its
// system bus: GLib's network monitor (GIO_USE_NETWORK_MONITOR=networkmanager) reads whether
// the computer is on a network from it, and hears when that changes.
class FakeNetworkManager {
  public:
    FakeNetworkManager(const std::string& address, bool connected)
        : connected_(connected),
          context_(g_main_context_new(), g_main_context_unref),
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
            throw std::runtime_error("network manager: " + problem);
        }
    }
    ~FakeNetworkManager() { stop(); }
    FakeNetworkManager(const FakeNetworkManager&) = delete;
    FakeNetworkManager& operator=(const FakeNetworkManager&) = delete;

    // As NetworkManager tells a change: PropertiesChanged with the new values.
    void set_connected(bool connected) {
        connected_ = connected;
        GVariantBuilder changed;
        g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&changed, "{sv}", "State", g_variant_new_uint32(state()));
        g_variant_builder_add(&changed, "{sv}", "Connectivity",
                              g_variant_new_uint32(connectivity()));
        g_dbus_connection_emit_signal(
            connection_.get(), nullptr, PATH, "org.freedesktop.DBus.Properties",
            "PropertiesChanged", g_variant_new("(sa{sv}as)", NAME, &changed, nullptr), nullptr);
        g_dbus_connection_flush_sync(connection_.get(), nullptr, nullptr);
    }

  private:
    static constexpr const char* NAME = "org.freedesktop.NetworkManager";
    static constexpr const char* PATH = "/org/freedesktop/NetworkManager";
    static constexpr const char* INTERFACE_XML =
        "<node><interface name='org.freedesktop.NetworkManager'>"
        "<property name='State' type='u' access='read'/>"
        "<property name='Connectivity' type='u' access='read'/>"
        "<property name='Metered' type='u' access='read'/>"
        "</interface></node>";

    // NetworkManager's NM_STATE_CONNECTED_GLOBAL or NM_STATE_DISCONNECTED, and its
    // connectivity FULL or NONE.
    guint32 state() const { return connected_ ? 70 : 20; }
    guint32 connectivity() const { return connected_ ? 4 : 1; }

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
        static const GDBusInterfaceVTable vtable = {nullptr, on_get_property, nullptr, {}};
        if (g_dbus_connection_register_object(connection_.get(), PATH, node->interfaces[0], &vtable,
                                              this, nullptr, &error) == 0) {
            return GErrorPtr(error)->message;
        }
        GVariantPtr reply(g_dbus_connection_call_sync(
            connection_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
            "org.freedesktop.DBus", "RequestName", g_variant_new("(su)", NAME, 4u),
            G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error));
        if (!reply) return GErrorPtr(error)->message;
        return "";
    }

    static GVariant* on_get_property(GDBusConnection*, const char*, const char*, const char*,
                                     const char* property, GError**, gpointer data) {
        auto& self = *static_cast<FakeNetworkManager*>(data);
        std::string_view name = property;
        if (name == "State") return g_variant_new_uint32(self.state());
        if (name == "Connectivity") return g_variant_new_uint32(self.connectivity());
        return g_variant_new_uint32(0);
    }

    void stop() {
        g_main_loop_quit(loop_.get());
        if (thread_.joinable()) thread_.join();
    }

    std::atomic<bool> connected_;
    std::unique_ptr<GMainContext, decltype(&g_main_context_unref)> context_;
    std::unique_ptr<GMainLoop, decltype(&g_main_loop_unref)> loop_;
    GObjectPtr<GDBusConnection> connection_;
    std::thread thread_;
};

class PageRecoveryE2e : public ShellE2e, public ::testing::WithParamInterface<bool> {
  protected:
    bool dark() const { return GetParam(); }
    std::string style() const { return dark() ? "dark" : "light"; }
    EnvChanges session(EnvChanges extra = {}) {
        return accessible(persian_desktop(dark(), std::move(extra)));
    }

    bool loading_line_shown(pid_t pid) { return a11y().showing(pid, "progress bar", LOADING); }

    void shoot(const std::string& name) {
        std::this_thread::sleep_for(700ms);  // the page is drawn
        save_screenshot(name + "-" + style() + ".png");
    }
};

std::string advice(FailureCase failure_case) {
    return std::string(failure_advice_text(failure_case));
}
std::string reason(LoadFailure failure) {
    return std::string(failure_reason_text(failure));
}

// A server that takes the connection and never answers: the loading line shows meanwhile, and
// after 30 s the failure page says that the server did not answer in time.
TEST_P(PageRecoveryE2e, ServerThatNeverAnswersShowsTheLoadingLineThenTheFailurePage) {
    SilentServer server;
    const auto started = std::chrono::steady_clock::now();
    auto shell = start(server.url(), session());
    const pid_t pid = shell->pid();
    ASSERT_TRUE(a11y().find(pid, "progress bar", LOADING, 10s)) << a11y().describe(pid);
    shoot("loading-line");
    ASSERT_TRUE(failure_page_says(pid, reason(LoadFailure::timed_out), 45s))
        << a11y().describe(pid);
    EXPECT_GE(std::chrono::steady_clock::now() - started, 29s);
    EXPECT_TRUE(failure_page_says(pid, advice(FailureCase::this_computer)));
    EXPECT_FALSE(loading_line_shown(pid));
    shoot("failure-timed-out");
}

// A page that comes a byte at a time never shows: it too ends on the failure page.
TEST_P(PageRecoveryE2e, PageThatComesAByteAtATimeEndsOnTheFailurePage) {
    if (dark()) GTEST_SKIP() << "one style is enough here";
    TricklingServer server;
    auto shell = start(server.url(), session());
    EXPECT_TRUE(failure_page_says(shell->pid(), reason(LoadFailure::timed_out), 45s))
        << a11y().describe(shell->pid());
}

// A server that answers after 5 s: the line shows while it loads and goes with the load.
TEST_P(PageRecoveryE2e, SlowServerShowsTheLoadingLineUntilThePageIsThere) {
    if (dark()) GTEST_SKIP() << "one style is enough here";
    pages.set_handler("/slow.html", [](const HttpRequest&) {
        std::this_thread::sleep_for(5s);
        return HttpResponse{200,
                            "text/html; charset=utf-8",
                            "<!doctype html><meta charset=utf-8><body><script>"
                            "window.tarnoVeskDesktop.saveBackup('slow')</script>",
                            {}};
    });
    auto shell = start(pages.url("slow.html"), session());
    const pid_t pid = shell->pid();
    ASSERT_TRUE(a11y().find(pid, "progress bar", LOADING, 4s)) << a11y().describe(pid);
    ASSERT_TRUE(wait_for_backup("slow"));
    EXPECT_TRUE(wait_until([&] { return !loading_line_shown(pid); }, 5s));
    EXPECT_FALSE(failure_page_says(pid, "برنامه باز نشد", 1s));
}

// A quick load shows no line at all.
TEST_P(PageRecoveryE2e, QuickLoadShowsNoLine) {
    if (dark()) GTEST_SKIP() << "one style is enough here";
    auto shell = start(pages.url("crash.html"), session());
    const pid_t pid = shell->pid();
    bool seen = false;
    ASSERT_TRUE(wait_until([&] {
        seen = seen || loading_line_shown(pid);
        return !backups().empty();
    }));
    for (int i = 0; i < 10; ++i) {
        seen = seen || loading_line_shown(pid);
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_FALSE(seen);
}

// A server that is down and comes back after 8 s: the failure page asks it again by itself,
// and the application loads with no input.
TEST_P(PageRecoveryE2e, ServerThatComesBackIsLoadedWithoutAClick) {
    if (dark()) GTEST_SKIP() << "one style is enough here";
    LateServer server(
        "<!doctype html><meta charset=utf-8><script>"
        "window.tarnoVeskDesktop.saveBackup('server reached')</script>");
    auto shell = start(server.url(), session());
    const pid_t pid = shell->pid();
    ASSERT_TRUE(failure_page_says(pid, advice(FailureCase::this_computer))) << a11y().describe(pid);
    EXPECT_TRUE(failure_page_says(pid, reason(LoadFailure::refused)));
    std::this_thread::sleep_for(8s);
    server.open();
    EXPECT_TRUE(wait_for_backup("server reached", 1));
    EXPECT_TRUE(wait_until([&] { return !failure_page_says(pid, "برنامه باز نشد", 0ms); }));
}

// When the desktop says the network is back, the failure page tries at once, long before its
// next try is due.
TEST_P(PageRecoveryE2e, NetworkBackIsTriedAtOnce) {
    if (dark()) GTEST_SKIP() << "one style is enough here";
    SessionBus system_bus;
    FakeNetworkManager network(system_bus.address(), false);
    LateServer server(
        "<!doctype html><meta charset=utf-8><script>"
        "window.tarnoVeskDesktop.saveBackup('server reached')</script>");
    auto shell = start(server.url(), session({{"DBUS_SYSTEM_BUS_ADDRESS", system_bus.address()},
                                              {"GIO_USE_NETWORK_MONITOR", "networkmanager"}}));
    const pid_t pid = shell->pid();
    ASSERT_TRUE(failure_page_says(pid, advice(FailureCase::this_computer))) << a11y().describe(pid);
    // Tries after 2 s and 4 s more have failed; the next is 8 s later.
    std::this_thread::sleep_for(7s);
    server.open();
    const auto back = std::chrono::steady_clock::now();
    network.set_connected(true);
    ASSERT_TRUE(wait_for_backup("server reached", 1));
    EXPECT_LT(std::chrono::steady_clock::now() - back, 4s);
}

// The failure page's advice fits where the trouble is.
TEST_P(PageRecoveryE2e, AdviceFitsTheFailure) {
    SessionBus system_bus;
    FakeNetworkManager network(system_bus.address(), true);
    const EnvChanges monitored = {{"DBUS_SYSTEM_BUS_ADDRESS", system_bus.address()},
                                  {"GIO_USE_NETWORK_MONITOR", "networkmanager"}};
    struct Case {
        std::string name, url;
        bool connected;
        FailureCase expected;
    };
    LateServer down("");
    const Case cases[] = {
        {"this-computer", down.url(), true, FailureCase::this_computer},
        {"local-network", "http://shop-server.local:8080/app", true, FailureCase::local_network},
        {"no-network", "http://shop-server.local:8080/app", false, FailureCase::no_network},
        {"internet", "https://shop.invalid/app", true, FailureCase::internet},
        {"cannot-work", "shop.local:8080", true, FailureCase::cannot_work},
        {"blocked-port", "http://127.0.0.1:9/app", true, FailureCase::cannot_work},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        network.set_connected(c.connected);
        auto shell = start(c.url, session(monitored));
        const pid_t pid = shell->pid();
        ASSERT_TRUE(failure_page_says(pid, advice(c.expected))) << a11y().describe(pid);
        shoot("failure-" + c.name);
        auto window = find_window_by_pid(x, pid);
        ASSERT_TRUE(window);
        send_close_request(x, *window);
        expect_exit_status_zero(*shell);
    }
}

// A page whose web process is killed again and again is reloaded three times, then the
// program's own page says it stopped, and its button brings it back.
TEST_P(PageRecoveryE2e, PageThatKeepsCrashingEndsOnOurPageAndComesBack) {
    auto shell = start(pages.url("crash.html"), session());
    const pid_t pid = shell->pid();
    for (size_t loads = 1; loads <= 4; ++loads) {
        ASSERT_TRUE(wait_for_backup("load", loads)) << loads;
        ASSERT_TRUE(wait_until([&] { return kill_web_process(pid); }));
    }
    ASSERT_TRUE(a11y().find(pid, "push button", LOAD_AGAIN)) << a11y().describe(pid);
    EXPECT_EQ(pages.request_count("/crash.html"), 4u);
    shoot("page-crashed");
    ASSERT_TRUE(a11y().act(pid, "push button", LOAD_AGAIN));
    EXPECT_TRUE(wait_for_backup("load", 5))
        << pages.request_count("/crash.html") << a11y().describe(pid);
    EXPECT_TRUE(wait_until([&] { return !a11y().showing(pid, "push button", LOAD_AGAIN); }));
}

// A page whose script never ends: after a while the window asks whether to wait or reload;
// reloading brings the page back.
TEST_P(PageRecoveryE2e, PageThatStopsAnsweringIsAskedAboutAndReloaded) {
    auto shell = start(pages.url("hang.html"), session());
    const pid_t pid = shell->pid();
    ASSERT_TRUE(wait_for_backup("load"));
    auto window = find_window_by_pid(x, pid);
    ASSERT_TRUE(window);
    auto page = page_area(pid);
    ASSERT_TRUE(page && page->x && page->y);
    // Input the page cannot take is what tells the engine that it does not answer. The key goes
    // again if the page never took it (on a busy machine the window may not have had the focus
    // yet); once the page hangs, more input changes nothing.
    bool asked = false;
    for (int attempt = 0; attempt < 3 && !asked; ++attempt) {
        ASSERT_TRUE(click(x, *window, *page->x + 40, *page->y + 40));
        ASSERT_TRUE(send_key(x, *window, XK_h));
        std::this_thread::sleep_for(1s);
        ASSERT_TRUE(click(x, *window, *page->x + 60, *page->y + 60));
        asked = a11y().find(pid, "push button", WAIT, 25s).has_value();
    }
    ASSERT_TRUE(asked) << a11y().describe(pid);
    shoot("page-not-answering");
    ASSERT_TRUE(a11y().act(pid, "push button", LOAD_AGAIN));
    EXPECT_TRUE(wait_for_backup("load", 2));
    EXPECT_TRUE(wait_until([&] { return !a11y().showing(pid, "push button", WAIT); }));
}

INSTANTIATE_TEST_SUITE_P(Styles, PageRecoveryE2e, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "dark" : "light"; });

}  // namespace
}  // namespace tarno_vesk::e2e
