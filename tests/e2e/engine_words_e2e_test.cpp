// The engine's own words inside a Persian page, from the catalogue the package installs for
// WebKitGTK: the messages of form validation, which the page reads and the bubble shows, and
// the file field's button and label.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/support/e2e_support.hpp"
#include "shell_fixture.hpp"

namespace tarno_vesk::e2e {
namespace {

namespace fs = std::filesystem;

// Where the engine looks for its Persian catalogue, as it would find the installed one.
const fs::path SYSTEM_CATALOGUES = "/usr/share/locale/fa/LC_MESSAGES";

class EngineWordsE2e : public ShellE2e, public ::testing::WithParamInterface<bool> {
  protected:
    // The program runs in a mount namespace of its own, in which a folder of the test's holds
    // the system's Persian catalogues and the one built here in place of the system's folder:
    // the engine finds the catalogue where the package puts it, and the machine is left as it
    // was. False where no mount namespace can be had (not root).
    bool show_built_catalogue() {
        if (!fs::is_directory(SYSTEM_CATALOGUES)) return false;
        Process probe({"unshare", "--mount", "--propagation", "private", "true"}, {}, tmp.path(),
                      "unshare-probe");
        const auto status = probe.wait_for_exit();
        if (!status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0) return false;

        const fs::path folder = tmp.path() / "catalogues";
        fs::create_directories(folder);
        for (const auto& entry : fs::directory_iterator(SYSTEM_CATALOGUES)) {
            fs::copy(entry.path(), folder / entry.path().filename(),
                     fs::copy_options::copy_symlinks);
        }
        fs::copy_file(TARNO_VESK_ENGINE_CATALOGUE, folder / "WebKitGTK-6.0.mo",
                      fs::copy_options::overwrite_existing);
        launcher = {"unshare",
                    "--mount",
                    "--propagation",
                    "private",
                    "sh",
                    "-c",
                    "mount --bind \"$0\" \"$1\" && shift && exec \"$@\"",
                    folder.string(),
                    SYSTEM_CATALOGUES.string()};
        return true;
    }
};

struct Message {
    const char* field;
    const char* words;
};

// Every kind of message the page's fields give, the engine's number included as it gives it.
constexpr Message MESSAGES[] = {
    {"name", "این خانه را پر کنید"},
    {"mail", "یک نشانی رایانامه وارد کنید"},
    {"count", "مقدار باید 10 یا کمتر باشد"},
    {"code", "با قالب خواسته‌شده وارد کنید"},
    {"file", "یک پرونده انتخاب کنید"},
    {"agree", "این گزینه را تیک بزنید"},
};

TEST_P(EngineWordsE2e, FormsSpeakPersian) {
    const bool dark = GetParam();
    if (!show_built_catalogue()) {
        GTEST_SKIP() << "no mount namespace of the test's own here (it needs root), so the "
                        "engine cannot be shown the catalogue built here";
    }
    auto shell = start(pages.url("engine_words.html"), accessible(persian_desktop(dark)));
    const pid_t pid = shell->pid();
    for (const Message& message : MESSAGES) {
        EXPECT_TRUE(wait_for_backup(std::string(message.field) + ": " + message.words))
            << message.field;
    }
    // The bubble over the first field that is not right, which the window shows.
    EXPECT_TRUE(a11y().find(pid, "label", MESSAGES[0].words)) << a11y().describe(pid);
    // The file field's words (its button and the line beside it, the only words on the page
    // with the word looked for), as screen readers are told them where the engine tells them
    // the page (2.54; 2.50 tells them nothing of it, and the screenshots show the words).
    if (a11y().find(pid, "push button", "ثبت")) {
        EXPECT_TRUE(a11y().find_where(pid, [](const AccessibleWidget& widget) {
            return widget.name.find("پرونده") != std::string::npos;
        })) << a11y().describe(pid);
    }
    save_screenshot(std::string("engine-words-") + (dark ? "dark" : "light") + ".png");

    auto window = find_window_by_pid(x, pid);
    ASSERT_TRUE(window);
    send_close_request(x, *window);
    expect_exit_status_zero(*shell);
}

INSTANTIATE_TEST_SUITE_P(Styles, EngineWordsE2e, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "dark" : "light"; });

}  // namespace
}  // namespace tarno_vesk::e2e
