// Closing loses nothing: the window closed (or the program told to end by a signal, as at
// logout or shutdown) while the page hands over a large backup, or right after, ends the
// program with status 0 once the backup is whole in its file and listed; a later start waits
// for that; a save that fails after the page closed itself is said in the window; and while a
// backup is being saved the session manager and logind are asked to wait for it.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <fstream>
#include <stdexcept>
#include <string>
#include <tuple>

#include "e2e/support/e2e_support.hpp"
#include "glib/gobject_ptr.hpp"
#include "platform/single_instance.hpp"
#include "settings/config.hpp"
#include "shell_fixture.hpp"

namespace tarno_vesk::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Lines of pages/big_backup.html: about 100 MiB of UTF-8, a few seconds of the page's call on
// a loaded machine.
constexpr int LINES = 3'700'000;

std::string big_backup() {
    std::string text;
    text.reserve(std::size_t{LINES} * 30);
    for (int i = 0; i < LINES; ++i)
        text += "سطر " + std::to_string(i) + " فروشگاه\n";
    return text;
}

// A stand-in service of python3-dbusmock on a private bus (as the session bus or as the system
// bus), its name taken when the constructor returns; `arguments` say which (a template, or a
// bare object whose methods the test adds). The test's own connection to the bus reaches it.
class MockService {
  public:
    MockService(const SessionBus& bus, const std::string& name,
                const std::vector<std::string>& arguments, const fs::path& logs) {
        GError* error = nullptr;
        connection_.reset(g_dbus_connection_new_for_address_sync(
            bus.address().c_str(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error));
        if (!connection_) throw std::runtime_error(GErrorPtr(error)->message);
        // Debian's own python3, for which python3-dbusmock is installed; one earlier on PATH
        // (a user's own build) may lack it.
        std::vector<std::string> argv = {"/usr/bin/python3", "-m", "dbusmock"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        process_ = std::make_unique<Process>(argv,
                                             EnvChanges{{"DBUS_SESSION_BUS_ADDRESS", bus.address()},
                                                        {"DBUS_SYSTEM_BUS_ADDRESS", bus.address()}},
                                             logs, "dbusmock-" + name);
        const bool up = wait_until([&] {
            if (!process_->running()) return true;
            GVariantPtr owned(call("/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                                   g_variant_new("(s)", name.c_str()), "(b)",
                                   "org.freedesktop.DBus"));
            gboolean has_owner = FALSE;
            if (owned) g_variant_get(owned.get(), "(b)", &has_owner);
            return has_owner == TRUE;
        });
        if (!up || !process_->running()) {
            throw std::runtime_error("dbusmock did not take " + name + ": " +
                                     process_->read_stderr());
        }
        name_ = name;
    }

    // The reply of `method`, nothing when it failed.
    GVariantPtr call(const std::string& path, const char* interface, const char* method,
                     GVariant* parameters, const char* reply_type,
                     const std::string& destination = "") const {
        return GVariantPtr(g_dbus_connection_call_sync(
            connection_.get(), destination.empty() ? name_.c_str() : destination.c_str(),
            path.c_str(), interface, method, parameters, G_VARIANT_TYPE(reply_type),
            G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr));
    }

    // The methods of the object at `path` called so far, as the mock logged them, with their
    // arguments.
    std::vector<std::pair<std::string, GVariantPtr>> calls(const std::string& path) const {
        std::vector<std::pair<std::string, GVariantPtr>> found;
        GVariantPtr reply(
            call(path, "org.freedesktop.DBus.Mock", "GetCalls", nullptr, "(a(tsav))"));
        if (!reply) return found;
        GVariantIter* iter = nullptr;
        g_variant_get(reply.get(), "(a(tsav))", &iter);
        guint64 time = 0;
        const char* method = nullptr;
        GVariant* arguments = nullptr;
        while (g_variant_iter_loop(iter, "(t&s@av)", &time, &method, &arguments))
            found.emplace_back(method, GVariantPtr(g_variant_ref(arguments)));
        g_variant_iter_free(iter);
        return found;
    }

  private:
    GObjectPtr<GDBusConnection> connection_;
    std::unique_ptr<Process> process_;
    std::string name_;
};

class ClosingE2e : public ShellE2e {
  protected:
    std::atomic<bool> saving{false};
    std::atomic<bool> returned{false};
    std::atomic<bool> closed{false};
    std::atomic<bool> returned_after_close{false};

    void SetUp() override {
        ShellE2e::SetUp();
        pages.set_handler("/saving", [this](const HttpRequest&) {
            saving = true;
            return HttpResponse{204, "text/plain", "", {}};
        });
        pages.set_handler("/returned", [this](const HttpRequest&) {
            returned_after_close = closed.load();
            returned = true;
            return HttpResponse{204, "text/plain", "", {}};
        });
    }

    std::unique_ptr<Process> start_big_backup(const fs::path& data, EnvChanges extra = {}) {
        saving = returned = closed = returned_after_close = false;
        extra["TARNO_VESK_DATA_DIR"] = data.string();
        return start(pages.url("big_backup.html") + "?lines=" + std::to_string(LINES), extra);
    }

    // What is in the backups folder of `data`, names and all.
    static std::vector<std::string> names_in(const fs::path& folder) {
        std::vector<std::string> names;
        if (!fs::is_directory(folder)) return names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename());
        return names;
    }

    // The one backup in `data` is `expected`, listed, with no temporary file beside it, and
    // `shell` said it saved it.
    static void expect_the_backup_whole(const fs::path& data, const std::string& expected,
                                        const Process& shell) {
        const std::vector<std::string> names = names_in(data / "backups");
        ASSERT_EQ(names.size(), 1u) << ::testing::PrintToString(names);
        EXPECT_TRUE(names[0].starts_with("tarno-vesk-backup-")) << names[0];
        const DesktopConfig config = load_config(data);
        ASSERT_EQ(config.backups.size(), 1u);
        EXPECT_EQ(fs::path(config.backups[0]).filename(), names[0]);
        const std::string saved = read_text_file(config.backups[0]).value_or("");
        ASSERT_EQ(saved.size(), expected.size());
        EXPECT_TRUE(saved == expected) << "the saved backup differs from the page's";
        EXPECT_NE(shell.read_stderr().find("backup saved: " + config.backups[0]),
                  std::string::npos);
    }
};

// The window closed by its close button or the program told to end with SIGTERM, while the
// page's call still hands the backup over or right after it has returned: the backup is whole,
// listed, no temporary file is left, and the program ends with status 0.
TEST_F(ClosingE2e, ABackupUnderWayWhenTheProgramIsToldToEndIsSavedWhole) {
    const std::string expected = big_backup();
    struct Case {
        const char* name;
        bool by_signal;
        bool during_call;
    } cases[] = {
        {"closed during the call", false, true},
        {"closed after the call", false, false},
        {"SIGTERM during the call", true, true},
        {"SIGTERM after the call", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path data = tmp.path() / c.name;
        auto shell = start_big_backup(data);
        auto window = find_window_by_pid(x, shell->pid());
        ASSERT_TRUE(window);
        std::atomic<bool>& moment = c.during_call ? saving : returned;
        ASSERT_TRUE(wait_until([&] { return moment.load(); }, 3min, 5ms));
        closed = true;
        if (c.by_signal) {
            shell->kill(SIGTERM);
        } else {
            send_close_request(x, *window);
        }
        // The window goes at once, whatever is still to be saved.
        EXPECT_TRUE(wait_until([&] { return !window_viewable(x, *window); }));
        auto status = shell->wait_for_exit(3min);
        ASSERT_TRUE(status) << "still running";
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "status " << *status;
        if (c.during_call) {
            EXPECT_TRUE(returned_after_close) << "the page's call ended before the close";
        }
        expect_the_backup_whole(data, expected, *shell);
    }
}

// The program's name and what it tells the session while it saves a backup.
constexpr const char* PROGRAM = "تارنو وسک";
constexpr const char* SAVING = "در حال ذخیرهٔ نسخهٔ پشتیبان";
constexpr const char* SESSION_MANAGER = "/org/gnome/SessionManager";
constexpr const char* LOGIND = "/org/freedesktop/login1";

// Argument `index` of a call the mock logged, as text (a string or a number).
std::string argument(const GVariantPtr& arguments, gsize index) {
    GVariantPtr boxed(g_variant_get_child_value(arguments.get(), index));
    GVariantPtr value(g_variant_get_variant(boxed.get()));
    if (g_variant_is_of_type(value.get(), G_VARIANT_TYPE_STRING))
        return g_variant_get_string(value.get(), nullptr);
    if (g_variant_is_of_type(value.get(), G_VARIANT_TYPE_UINT32))
        return std::to_string(g_variant_get_uint32(value.get()));
    return GCharPtr(g_variant_print(value.get(), FALSE)).get();
}

// The locks logind's stand-in holds, each as "what|who|why|mode".
std::vector<std::string> inhibitors(const MockService& logind) {
    std::vector<std::string> held;
    GVariantPtr reply(logind.call(LOGIND, "org.freedesktop.login1.Manager", "ListInhibitors",
                                  nullptr, "(a(ssssuu))"));
    if (!reply) return {"<no answer>"};
    GVariantIter* iter = nullptr;
    g_variant_get(reply.get(), "(a(ssssuu))", &iter);
    const char *what, *who, *why, *mode;
    guint32 uid, pid;
    while (g_variant_iter_loop(iter, "(&s&s&s&suu)", &what, &who, &why, &mode, &uid, &pid))
        held.push_back(std::string(what) + "|" + who + "|" + why + "|" + mode);
    g_variant_iter_free(iter);
    return held;
}

// The session manager's waits asked for and let go: (Inhibit calls as "app|reason|flags",
// Uninhibit calls).
std::pair<std::vector<std::string>, int> session_waits(const MockService& session_manager) {
    std::pair<std::vector<std::string>, int> waits;
    for (const auto& [method, arguments] : session_manager.calls(SESSION_MANAGER)) {
        if (method == "Inhibit") {
            waits.first.push_back(argument(arguments, 0) + "|" + argument(arguments, 2) + "|" +
                                  argument(arguments, 3));
        } else if (method == "Uninhibit" && argument(arguments, 0) == "7") {
            ++waits.second;
        }
    }
    return waits;
}

// While a large backup is saved, the desktop's session manager (a stand-in on the session bus)
// is asked to wait before logging out, and logind (a stand-in on a system bus) holds shutdown
// and sleep back with a delay lock, in the program's name and with the reason; both are let go
// once the backup is saved, the window still open. Told to end by SIGTERM meanwhile, as at
// logout, the program still saves the backup whole and ends with status 0, and its lock goes
// with it.
TEST_F(ClosingE2e, TheSessionWaitsWhileABackupIsSaved) {
    const std::string expected = big_backup();
    const std::string lock = std::string("shutdown:sleep|") + PROGRAM + "|" + SAVING + "|delay";
    const std::string wait = std::string("com.quillmere.TarnoVesk|") + SAVING + "|1";
    for (const bool by_signal : {false, true}) {
        SCOPED_TRACE(by_signal ? "SIGTERM during the save" : "the window open");
        SessionBus session;
        SessionBus system;
        MockService session_manager(
            session, "org.gnome.SessionManager",
            {"org.gnome.SessionManager", SESSION_MANAGER, "org.gnome.SessionManager"}, tmp.path());
        for (const auto& [method, in, out, code] :
             {std::tuple{"Inhibit", "susu", "u", "ret = 7"}, {"Uninhibit", "u", "", ""}}) {
            ASSERT_TRUE(session_manager.call(
                SESSION_MANAGER, "org.freedesktop.DBus.Mock", "AddMethod",
                g_variant_new("(sssss)", "org.gnome.SessionManager", method, in, out, code), "()"));
        }
        MockService logind(system, "org.freedesktop.login1", {"--template", "logind"}, tmp.path());

        const fs::path data = tmp.path() / (by_signal ? "signal" : "open");
        auto shell = start_big_backup(data, {{"DBUS_SESSION_BUS_ADDRESS", session.address()},
                                             {"DBUS_SYSTEM_BUS_ADDRESS", system.address()}});
        ASSERT_TRUE(find_window_by_pid(x, shell->pid()));
        ASSERT_TRUE(wait_until([&] { return saving.load(); }, 3min, 5ms));
        if (by_signal) shell->kill(SIGTERM);

        // Both are held while the backup is on its way to its file, before it is listed.
        bool listed = false;
        ASSERT_TRUE(wait_until(
            [&] {
                listed = !load_config(data).backups.empty();
                return listed || (!inhibitors(logind).empty() &&
                                  !session_waits(session_manager).first.empty());
            },
            3min));
        ASSERT_FALSE(listed) << "saved before the session was asked to wait";
        EXPECT_EQ(inhibitors(logind), std::vector<std::string>{lock});
        EXPECT_EQ(session_waits(session_manager).first.back(), wait);

        if (by_signal) {
            auto status = shell->wait_for_exit(3min);
            ASSERT_TRUE(status) << "still running";
            EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "status " << *status;
        } else {
            ASSERT_TRUE(wait_until([&] { return !load_config(data).backups.empty(); }, 3min));
        }
        expect_the_backup_whole(data, expected, *shell);
        // Let go once the backup is saved: logind's lock closed, every wait of the session
        // manager's ended (at logout the session manager ends those of a program that has gone).
        EXPECT_TRUE(wait_until([&] { return inhibitors(logind).empty(); }))
            << ::testing::PrintToString(inhibitors(logind));
        if (!by_signal) {
            EXPECT_TRUE(wait_until([&] {
                const auto [asked, ended] = session_waits(session_manager);
                return static_cast<int>(asked.size()) == ended;
            }));
            auto window = find_window_by_pid(x, shell->pid());
            ASSERT_TRUE(window);
            send_close_request(x, *window);
            expect_exit_status_zero(*shell);
        }
    }
}

// A start right after the window closed over a backup under way waits for the program that is
// still saving it, then opens its own window with every backup listed, in order.
TEST_F(ClosingE2e, AStartRightAfterACloseWaitsForTheSaveAndListsEveryBackup) {
    auto first = start_big_backup(data_dir());
    auto window = find_window_by_pid(x, first->pid());
    ASSERT_TRUE(window);
    ASSERT_TRUE(wait_until([&] { return saving.load(); }, 3min, 5ms));
    closed = true;
    send_close_request(x, *window);
    ASSERT_TRUE(wait_until([&] { return !window_viewable(x, *window); }));

    // It may say that it waits, in a window of its own, before its window opens.
    auto next = start(pages.url("keys.html"), {}, false);
    auto status = first->wait_for_exit(3min);
    ASSERT_TRUE(status) << "still running";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "status " << *status;
    ASSERT_TRUE(wait_for_backup("load")) << next->read_stderr();
    auto next_window = find_window_by_pid(x, next->pid());
    ASSERT_TRUE(next_window);
    const std::vector<std::string> saved = backups();
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_TRUE(saved[0] == big_backup()) << "the first backup differs from the page's";
    EXPECT_EQ(saved[1], "load");
    send_close_request(x, *next_window);
    expect_exit_status_zero(*next);
}

// A backup that fails once the window has gone (its folder is a file) is kept for the next
// start, which says so once, with the reason, light and dark; standard error says it at once.
TEST_F(ClosingE2e, ASaveThatFailsWhileTheProgramEndsIsToldAtTheNextStart) {
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        const fs::path data = tmp.path() / (dark ? "ending-dark" : "ending-light");
        fs::create_directories(data);
        std::ofstream(data / "backups") << "a file where the folder would be";
        saving = returned = closed = returned_after_close = false;
        auto first = start(pages.url("big_backup.html") + "?lines=" + std::to_string(LINES),
                           {{"TARNO_VESK_DATA_DIR", data.string()}});
        auto window = find_window_by_pid(x, first->pid());
        ASSERT_TRUE(window);
        ASSERT_TRUE(wait_until([&] { return saving.load(); }, 3min, 5ms));
        closed = true;
        send_close_request(x, *window);
        auto status = first->wait_for_exit(3min);
        ASSERT_TRUE(status) << "still running";
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "status " << *status;
        EXPECT_NE(first->read_stderr().find("backup not saved in " + (data / "backups").string()),
                  std::string::npos)
            << first->read_stderr();

        fs::remove(data / "backups");  // mended before the next start, which saves fine
        auto next =
            start(pages.url("keys/one.html"),
                  accessible(persian_desktop(dark, {{"TARNO_VESK_DATA_DIR", data.string()}})));
        const pid_t pid = next->pid();
        ASSERT_TRUE(a11y().find(pid, "label", "آخرین نسخهٔ پشتیبان پیش از بستن ذخیره نشد"))
            << a11y().describe(pid);
        EXPECT_TRUE(a11y().find_where(pid, [&](const AccessibleWidget& w) {
            return w.role == "label" &&
                   w.name.find((data / "backups").string()) != std::string::npos;
        })) << a11y().describe(pid);
        save_screenshot(dark ? "last-end-failed-dark.png" : "last-end-failed.png");
        EXPECT_FALSE(fs::exists(data / "webview2" / "unsaved-at-end.ini"));  // told once
        auto next_window = find_window_by_pid(x, pid);
        ASSERT_TRUE(next_window);
        send_close_request(x, *next_window);
        expect_exit_status_zero(*next);
    }
}

// A start while the program on its data directory is still ending waits for it: after a quiet
// moment in a small window that says so, which the user may close to give up, and otherwise
// until that program has ended, when the start opens its own window. The ending program is
// stood in for by this test holding the folder's lock with no one answering later starts.
TEST_F(ClosingE2e, AStartWhileTheEarlierProgramEndsSaysSoAndWaits) {
    constexpr const char* SAYS = "برنامهٔ پیشین هنوز در حال ذخیره است";
    const fs::path data = data_dir();
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        fs::create_directories(data / "webview2");
        platform::InstanceClaim ending = platform::claim_data_dir(
            data.string(), (data / "webview2" / "instance.lock").string(), {}, 5s, 5s);
        ASSERT_TRUE(ending.role == platform::StartRole::first && ending.lock) << ending.error;
        platform::stop_listening(ending.listener.get());

        auto later = start(pages.url("keys.html"), accessible(persian_desktop(dark)), false);
        const pid_t pid = later->pid();
        ASSERT_TRUE(a11y().find(pid, "label", SAYS)) << a11y().describe(pid);
        save_screenshot(dark ? "earlier-program-ending-dark.png" : "earlier-program-ending.png");
        if (!dark) {
            // Given up: the start ends, having opened nothing else and written nothing.
            ASSERT_TRUE(a11y().act(pid, "push button", "لغو")) << a11y().describe(pid);
            expect_exit_status_zero(*later);
            EXPECT_FALSE(has_backup("load"));
            continue;
        }
        ending = {};  // the earlier program has ended
        ASSERT_TRUE(wait_for_backup("load")) << later->read_stderr();
        EXPECT_FALSE(a11y().find(pid, "label", SAYS, 0ms));
        auto window = find_window_by_pid(x, pid);
        ASSERT_TRUE(window);
        send_close_request(x, *window);
        expect_exit_status_zero(*later);
    }
}

// A page saves and closes itself at once; the save fails (the backups folder is a file). The
// view in the page's place says so, with the reason, light and dark; so does standard error.
TEST_F(ClosingE2e, ASaveThatFailsAfterThePageClosedItselfIsSaidInItsPlace) {
    constexpr const char* NOT_SAVED = "نسخهٔ پشتیبان ذخیره نشد";
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        const fs::path data = tmp.path() / (dark ? "dark" : "light");
        fs::create_directories(data);
        std::ofstream(data / "backups") << "a file where the folder would be";
        auto shell =
            start(pages.url("save_then_close.html"),
                  accessible(persian_desktop(dark, {{"TARNO_VESK_DATA_DIR", data.string()}})));
        const pid_t pid = shell->pid();
        ASSERT_TRUE(a11y().find(pid, "push button", "باز کردن دوبارهٔ برنامه"))
            << a11y().describe(pid);
        ASSERT_TRUE(a11y().find(pid, "label", NOT_SAVED)) << a11y().describe(pid);
        save_screenshot(dark ? "closed-page-failure-dark.png" : "closed-page-failure.png");
        // The reason and the folder, under the title.
        EXPECT_TRUE(a11y().find_where(pid, [&](const AccessibleWidget& w) {
            return w.role == "label" &&
                   w.name.find((data / "backups").string()) != std::string::npos;
        })) << a11y().describe(pid);
        auto window = find_window_by_pid(x, pid);
        ASSERT_TRUE(window);
        send_close_request(x, *window);
        expect_exit_status_zero(*shell);
        EXPECT_NE(shell->read_stderr().find("backup not saved in " + (data / "backups").string()),
                  std::string::npos)
            << shell->read_stderr();
    }
}

}  // namespace
}  // namespace tarno_vesk::e2e
