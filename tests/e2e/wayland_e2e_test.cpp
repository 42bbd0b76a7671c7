// The real program on a headless Wayland compositor with a private session bus, as on a GNOME or
// KDE desktop: the app id it announces, and a backup saved through the bridge.
#include <gtest/gtest.h>

#include <sstream>

#include "e2e/support/e2e_support.hpp"
#include "settings/config.hpp"

namespace tarno_vesk::e2e {
namespace {

namespace fs = std::filesystem;

// Every app id the client set on a window, from its WAYLAND_DEBUG log:
//   [1234.567]  -> xdg_toplevel@25.set_app_id("com.example.App")
std::vector<std::string> app_ids_announced(const std::string& log) {
    std::vector<std::string> ids;
    const std::string call = ".set_app_id(\"";
    for (auto at = log.find(call); at != std::string::npos; at = log.find(call, at + 1)) {
        auto begin = at + call.size();
        ids.push_back(log.substr(begin, log.find('"', begin) - begin));
    }
    return ids;
}

TEST(WaylandE2e, AnnouncesTheApplicationIdAndSavesABackup) {
    TempDir tmp;
    HttpServer pages{TARNO_VESK_TEST_PAGES};
    WestonServer weston;
    SessionBus bus;
    const fs::path data = tmp.path() / "data";
    EnvChanges env = {
        {"DISPLAY", std::nullopt},
        {"GDK_BACKEND", "wayland"},
        {"WAYLAND_DISPLAY", weston.socket()},
        {"XDG_RUNTIME_DIR", weston.runtime_dir().string()},
        {"DBUS_SESSION_BUS_ADDRESS", bus.address()},
        {"WAYLAND_DEBUG", "client"},  // the client's requests, on its standard error
        {"TARNO_VESK_URL", pages.url("wayland.html")},
        {"TARNO_VESK_DATA_DIR", data.string()},
        {"HOME", (tmp.path() / "home").string()},
        {"XDG_CACHE_HOME", (tmp.path() / "cache").string()},
        {"XDG_CONFIG_HOME", (tmp.path() / "config").string()},
        {"XDG_DATA_HOME", (tmp.path() / "share").string()},
    };
    if (user_namespaces_refused()) env["WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS"] = "1";
    Process shell({TARNO_VESK_PROGRAM}, env, tmp.path(), "tarno-vesk");
    DumpLogsOnFailure logs({weston.log_dir() / "weston.stderr.log", shell.stderr_path()});

    auto saved = [&] {
        auto listed = load_config(data).backups;
        return listed.size() == 1 ? read_text_file(listed.front()) : std::nullopt;
    };
    ASSERT_TRUE(wait_until([&] { return saved() == "saved on Wayland"; })) << shell.running();
    const fs::path backup = load_config(data).backups.front();
    EXPECT_EQ(backup.parent_path(), data / "backups");
    EXPECT_TRUE(backup.filename().string().starts_with("tarno-vesk-backup-")) << backup;

    const auto ids = app_ids_announced(shell.read_stderr());
    EXPECT_FALSE(ids.empty()) << "no xdg_toplevel.set_app_id in the client's log";
    for (const std::string& id : ids)
        EXPECT_EQ(id, "com.quillmere.TarnoVesk");
    EXPECT_TRUE(shell.running());
}

}  // namespace
}  // namespace tarno_vesk::e2e
