/*
 * Checks which server addresses are accepted, and how storing or forgetting one changes
 * config.json in a settings directory. accepted_server_url trims blanks at both ends, including
 * no-break and ideographic spaces. It then gives back an address only if it is lowercase http or
 * https with a host. store_server_url writes the trimmed address and keeps the backup list.
 * forget_server_url clears only the address. Each test uses its own TempDir, so no config file is
 * shared between tests.
 */
#include "bridge/server_url.hpp"

#include <gtest/gtest.h>

#include "settings/config.hpp"
#include "support/temp_dir.hpp"

namespace tarno_vesk {
namespace {

using test::exists;
using test::read_file;
using test::TempDir;
using test::write_file;

// The scheme must be lowercase as written: "HTTPS" and "Http" are refused rather than folded. A
// blank inside the host is refused, while blanks at the ends are only trimmed.
TEST(AcceptedServerUrl, TrimmedHttpOrHttpsWithAHost) {
    struct Case {
        std::string url;
        std::optional<std::string> stored;
    } cases[] = {
        {"https://shop.example/app", "https://shop.example/app"},
        {" \t\nhttp://10.0.0.5:8080/app\r\n ", "http://10.0.0.5:8080/app"},
        {"\u00A0https://shop.example\u3000", "https://shop.example"},
        {"HTTPS://shop.example", std::nullopt},
        {"Http://shop.example", std::nullopt},
        {"ftp://shop.example", std::nullopt},
        {"file:///etc/passwd", std::nullopt},
        {"javascript:alert(1)", std::nullopt},
        {"http://", std::nullopt},  // would stop every later start
        {"https://", std::nullopt},
        {"http:/", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"http://shop example/", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(accepted_server_url(c.url), c.stored) << c.url;
}

// An address of any length would be stored, and the next start would spend minutes laying it
// out: past 64 KiB (blanks around it aside) it is refused like an invalid one.
TEST(AcceptedServerUrl, AtMostSixtyFourKibibytes) {
    const std::string start = "https://shop.example/app?q=";
    // The start is 27 bytes, so the 'a' run brings the whole address to exactly
    // MAX_SERVER_URL_SIZE bytes.
    const std::string longest = start + std::string(MAX_SERVER_URL_SIZE - start.size(), 'a');
    EXPECT_EQ(accepted_server_url(longest), longest);
    // Trimming happens before the size check, so the blanks around the address do not push it
    // over.
    EXPECT_EQ(accepted_server_url("  " + longest + "\n"), longest);
    EXPECT_FALSE(accepted_server_url(longest + "a"));
    EXPECT_FALSE(accepted_server_url(start + std::string(1 << 20, 'a')));

    TempDir dir;
    // Storing a refused address reports nothing worth telling and leaves the address already saved
    // in place.
    save_config(dir.path(), {"https://old.example", {}});
    EXPECT_FALSE(store_server_url(dir.path(), longest + "a").worth_telling());
    EXPECT_EQ(load_config(dir.path()).app_url, "https://old.example");
}

// The first store's surrounding blanks are trimmed, the second store replaces the first, and the
// backup list survives both.
TEST(StoreServerUrl, KeepsTheBackupListAndReplacesTheAddress) {
    TempDir dir;
    save_config(dir.path(), {"https://old.example", {"/d/backups/a.json"}});
    store_server_url(dir.path(), " https://new.example/app ");
    store_server_url(dir.path(), "https://newest.example/app");
    EXPECT_EQ(load_config(dir.path()),
              (DesktopConfig{"https://newest.example/app", {"/d/backups/a.json"}}));
}

// With no config, a refused address creates no file. With a corrupt file, a refused address leaves
// it byte for byte.
TEST(StoreServerUrl, RefusedAddressTouchesNothing) {
    TempDir dir;
    store_server_url(dir.path(), "http://");
    EXPECT_FALSE(exists(dir.join("config.json")));
    write_file(dir.join("config.json"), "{broken");
    store_server_url(dir.path(), "ftp://x");
    EXPECT_EQ(read_file(dir.join("config.json")), "{broken");
}

// An accepted address replaces an unreadable file with a fresh config: two-space indent and an
// empty backup list. The old bytes are kept in the file named by unreadable_kept_as.
TEST(StoreServerUrl, ReplacesACorruptFileKeepingItAside) {
    TempDir dir;
    write_file(dir.join("config.json"), "{broken");
    ConfigUpdate update = store_server_url(dir.path(), "http://shop.example");
    EXPECT_EQ(read_file(dir.join("config.json")),
              "{\n  \"app_url\": \"http://shop.example\",\n  \"backups\": []\n}");
    EXPECT_EQ(read_file(update.unreadable_kept_as), "{broken");
}

// Unlike storing, forgetting leaves a corrupt file as it is, and on an empty directory it creates
// no file.
TEST(ForgetServerUrl, DropsTheAddressKeepsTheListAndLeavesUnreadableSettingsAlone) {
    TempDir dir;
    save_config(dir.path(), {"https://old.example", {"/d/backups/a.json", "/d/backups/b.json"}});
    forget_server_url(dir.path());
    EXPECT_EQ(load_config(dir.path()),
              (DesktopConfig{std::nullopt, {"/d/backups/a.json", "/d/backups/b.json"}}));

    write_file(dir.join("config.json"), "{broken");
    forget_server_url(dir.path());
    EXPECT_EQ(read_file(dir.join("config.json")), "{broken");

    TempDir empty;
    forget_server_url(empty.path());
    EXPECT_FALSE(exists(empty.join("config.json")));
}

}  // namespace
}  // namespace tarno_vesk
