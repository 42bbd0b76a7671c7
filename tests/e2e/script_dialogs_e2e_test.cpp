// A page's alert, confirm, prompt and the question before leaving it, answered from the
// keyboard as a user would: what the page gets back is what it saves as a backup.
#include <gtest/gtest.h>

#include <algorithm>

#include "e2e/support/e2e_support.hpp"
#include "shell_fixture.hpp"

namespace tarno_vesk::e2e {
namespace {

const EnvChanges PERSIAN = {{"LANG", "fa_IR.UTF-8"}, {"LANGUAGE", "fa"}};

// Once no window but the main one is on screen.
bool dialog_gone(XDisplay* x, XWindow main) {
    return wait_until([&] {
        auto windows = managed_windows(x);
        return std::all_of(windows.begin(), windows.end(), [&](XWindow w) { return w == main; });
    });
}

std::string title_for(const HttpServer& server) {
    std::string origin = server.url("");
    origin.pop_back();  // the trailing slash
    return "تارنو وسک — \u2066" + origin + "\u2069";
}

struct Answer {
    const char* page;             // what dialogs.html asks
    std::vector<XKeySym> keys;    // typed into the dialog
    const char* seen;             // what the page got back, as it saved it
    const char* screenshot = "";  // taken before the keys, when named
};

TEST_F(ShellE2e, ScriptDialogsReturnWhatThePageExpects) {
    const Answer answers[] = {
        {"alert", {XK_Return}, "undefined"},
        {"confirm", {XK_Return}, "true", "script-dialog-confirm.png"},
        {"confirm", {XK_Escape}, "false"},
        {"prompt", {XK_Return}, "string:علی رضایی", "script-dialog-prompt.png"},
        {"prompt", {XK_a, XK_b, XK_c, XK_Return}, "string:abc"},
        {"prompt", {XK_Escape}, "null"},
    };
    for (const Answer& answer : answers) {
        SCOPED_TRACE(std::string(answer.page) + " -> " + answer.seen);
        std::filesystem::remove_all(data_dir());  // each answer on its own
        auto shell = start(pages.url("dialogs.html") + "?" + answer.page, PERSIAN);
        auto main = find_window_by_pid(x, shell->pid());
        ASSERT_TRUE(main);
        auto dialog = wait_for_dialog(x, *main);
        ASSERT_TRUE(dialog);
        EXPECT_EQ(window_title(x, *dialog), title_for(pages));
        if (*answer.screenshot != '\0') save_screenshot(answer.screenshot);
        for (XKeySym key : answer.keys)
            ASSERT_TRUE(send_key(x, *dialog, key));
        EXPECT_TRUE(wait_for_backup(answer.seen)) << (backups().empty() ? "" : backups().back());
        EXPECT_TRUE(dialog_gone(x, *main));
        send_close_request(x, *main);
        expect_exit_status_zero(*shell);
    }
}

// The engine asks before a page with a beforeunload handler is left only once the user has
// done something on it; staying keeps the page as it is, leaving lets the reload happen. While
// the question stands, the page behind it takes no clicks.
TEST_F(ShellE2e, LeavingAPageIsAskedAndAnsweredBothWays) {
    auto shell = start(pages.url("leave.html"), PERSIAN);
    auto main = clicked_window(*shell);
    ASSERT_TRUE(main);

    ASSERT_TRUE(send_key(x, *main, XK_F5));
    auto dialog = wait_for_dialog(x, *main);
    ASSERT_TRUE(dialog);
    save_screenshot("leave-page-question.png");
    ASSERT_TRUE(click(x, *main, 200, 700));        // beside the dialog: the page takes no input
    ASSERT_TRUE(send_key(x, *dialog, XK_Escape));  // stay
    ASSERT_TRUE(dialog_gone(x, *main));
    ASSERT_TRUE(click(x, *main, 600, 400));
    ASSERT_TRUE(wait_for_backup("clicked", 2));
    EXPECT_EQ(pages.request_count("/leave.html"), 1u);

    ASSERT_TRUE(send_key(x, *main, XK_F5));
    dialog = wait_for_dialog(x, *main);
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(send_key(x, *dialog, XK_Return));  // leave
    EXPECT_TRUE(wait_for_backup("load", 2));
    EXPECT_EQ(pages.request_count("/leave.html"), 2u);
    auto all = backups();
    EXPECT_EQ(std::count(all.begin(), all.end(), "clicked"), 2);
}

TEST_F(ShellE2e, ClosingTheWindowWithADialogOpenEndsTheProgram) {
    auto shell = start(pages.url("dialogs.html") + "?confirm", PERSIAN);
    auto main = find_window_by_pid(x, shell->pid());
    ASSERT_TRUE(main);
    ASSERT_TRUE(wait_for_dialog(x, *main));
    send_close_request(x, *main);
    expect_exit_status_zero(*shell);
    EXPECT_TRUE(backups().empty());
}

// A dialog whose web process dies has nobody to answer: it closes, and the page loaded again
// asks again as before.
TEST_F(ShellE2e, ADialogOfAKilledWebProcessClosesQuietly) {
    auto shell = start(pages.url("dialogs.html") + "?alert", PERSIAN);
    auto main = find_window_by_pid(x, shell->pid());
    ASSERT_TRUE(main);
    ASSERT_TRUE(wait_for_dialog(x, *main));
    ASSERT_TRUE(kill_web_process(shell->pid()));
    ASSERT_TRUE(dialog_gone(x, *main));
    auto dialog = wait_for_dialog(x, *main);  // the reloaded page's
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(send_key(x, *dialog, XK_Return));
    EXPECT_TRUE(wait_for_backup("undefined"));
    send_close_request(x, *main);
    expect_exit_status_zero(*shell);
}

// A page that navigates and then alerts: the engine holds the navigation until the alert is
// answered, and the next page finds the window as usual.
TEST_F(ShellE2e, ANavigationWaitsForTheOpenDialog) {
    auto shell =
        start(pages.url("dialogs.html") + "?navigate%7C" + pages.url("save.html") + "%3Farrived",
              PERSIAN);
    auto main = find_window_by_pid(x, shell->pid());
    ASSERT_TRUE(main);
    auto dialog = wait_for_dialog(x, *main);
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(backups().empty());
    ASSERT_TRUE(send_key(x, *dialog, XK_Return));
    EXPECT_TRUE(wait_for_backup("arrived"));
    EXPECT_TRUE(dialog_gone(x, *main));
    send_close_request(x, *main);
    expect_exit_status_zero(*shell);
}

}  // namespace
}  // namespace tarno_vesk::e2e
