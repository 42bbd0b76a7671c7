/*
 * Checks how the address the program opens is chosen: a set, non-blank environment variable first,
 * then the address stored in the data directory, then the built-in default, with the source of the
 * winner reported. The table test drives the pure resolver with a stub reader of the stored
 * address, and the last test goes through the real environment and config file.
 */
#include "shell/app_url.hpp"

#include <gtest/gtest.h>

#include "settings/config.hpp"
#include "support/env_value.hpp"
#include "support/temp_dir.hpp"

namespace tarno_vesk {
namespace {

using platform::EnvValue;
using test::NOT_UNICODE;
using test::set_to;
using test::UNSET;

// Blank values, including a lone ideographic space, and a value that is not Unicode count as
// unset. A chosen value is returned untrimmed, and the stored address is read only when the
// variable did not decide, which the read flag records.
TEST(ResolveAppUrl, VariableThenStoredThenDefault) {
    const std::optional<std::string> none;
    struct Case {
        EnvValue variable;
        std::optional<std::string> stored;
        std::string expected;
        bool settings_read;
        AppUrlSource source;
    } cases[] = {
        {set_to("http://env.example/"), "http://stored/", "http://env.example/", false,
         AppUrlSource::variable},
        {set_to(" http://env.example/ "), none, " http://env.example/ ", false,
         AppUrlSource::variable},
        {set_to("   "), "http://stored/", "http://stored/", true, AppUrlSource::settings},
        {set_to("\u3000"), none, DEFAULT_APP_URL, true, AppUrlSource::built_in},
        {NOT_UNICODE, "http://stored/", "http://stored/", true, AppUrlSource::settings},
        {UNSET, "\thttp://stored/ ", "\thttp://stored/ ", true, AppUrlSource::settings},
        {UNSET, "", DEFAULT_APP_URL, true, AppUrlSource::built_in},
        {UNSET, " \n", DEFAULT_APP_URL, true, AppUrlSource::built_in},
        {UNSET, "ftp://no-scheme-check", "ftp://no-scheme-check", true, AppUrlSource::settings},
        {UNSET, none, DEFAULT_APP_URL, true, AppUrlSource::built_in},
    };
    for (const auto& c : cases) {
        bool read = false;
        AppUrl url = resolve_app_url_from(c.variable, [&] {
            read = true;
            return c.stored;
        });
        EXPECT_EQ(url.text, c.expected) << c.variable.text;
        EXPECT_EQ(url.source, c.source) << c.variable.text;
        EXPECT_EQ(read, c.settings_read) << c.variable.text;
    }
}

TEST(ResolveAppUrl, DefaultIsTheHttpsAppPageForTheDesktop) {
    std::string url = DEFAULT_APP_URL;
    EXPECT_TRUE(url.starts_with("https://"));
    EXPECT_TRUE(url.ends_with("/app?desktop=windows"));
}

// The variable is cleared first so the caller's environment cannot decide the first two checks,
// and it is cleared again at the end so later tests start without it. save_config writes the
// stored address that the resolver then reads.
TEST(ResolveAppUrl, ReadsTheStoredAddressFromTheDataDirectory) {
    test::TempDir dir;
    ::unsetenv(APP_URL_VARIABLE);
    EXPECT_EQ(resolve_app_url(dir.path()).text, DEFAULT_APP_URL);
    save_config(dir.path(), {"https://shop.example/app", {}});
    EXPECT_EQ(resolve_app_url(dir.path()).text, "https://shop.example/app");
    ::setenv(APP_URL_VARIABLE, "http://127.0.0.1:8080/", 1);
    EXPECT_EQ(resolve_app_url(dir.path()).text, "http://127.0.0.1:8080/");
    ::unsetenv(APP_URL_VARIABLE);
}

}  // namespace
}  // namespace tarno_vesk
