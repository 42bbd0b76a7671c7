// The page and everything that exists for it end as one piece: after the page has closed
// itself, no key, bar or notice reaches it, the window says so, and the page can be made anew.
// Notices that only inform come and go over the page without moving it; failures stay.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "e2e/support/e2e_support.hpp"
#include "shell_fixture.hpp"

namespace tarno_vesk::e2e {
namespace {

namespace fs = std::filesystem;

const EnvChanges PERSIAN = {{"LANG", "fa_IR.UTF-8"}, {"LANGUAGE", "fa"}};
constexpr const char* FIND_FIELD = "متن جستجو";
constexpr const char* REOPEN = "باز کردن دوبارهٔ برنامه";

class PageOwnerE2e : public ShellE2e {
  protected:
    std::atomic<bool> close_now{false};
    std::atomic<bool> release_download{false};

    void SetUp() override {
        ShellE2e::SetUp();
        record_desktop_handlers(tmp.path() / "opened.log");
        pages.set_handler("/close-now", [this](const HttpRequest&) {
            return HttpResponse{close_now ? 200 : 404, "text/plain", "", {}};
        });
        pages.set_handler("/held", [this](const HttpRequest&) {
            wait_until([&] { return release_download.load(); }, 60s);
            return HttpResponse{200, "text/plain", "late bytes", {}};
        });
    }
};

TEST_F(PageOwnerE2e, AfterThePageClosedItselfNothingReachesItAndItCanBeMadeAnew) {
    auto shell = start(pages.url("closing.html"), accessible(PERSIAN));
    const pid_t pid = shell->pid();
    ASSERT_TRUE(wait_for_backup("open"));
    auto window = find_window_by_pid(x, pid);
    ASSERT_TRUE(window);

    // A find bar open with a word in it, and a download under way, when the page goes.
    ASSERT_TRUE(send_key(x, *window, XK_f, {XK_Control_L}));
    ASSERT_TRUE(a11y().find(pid, "entry", FIND_FIELD)) << a11y().describe(pid);
    type_text(xvfb->display(), "سلام");
    close_now = true;
    ASSERT_TRUE(a11y().find(pid, "push button", REOPEN)) << a11y().describe(pid);
    save_screenshot("page-closed.png");
    EXPECT_FALSE(a11y().showing(pid, "entry", FIND_FIELD));

    // Every key of the page's, typing, and the download that ends now: the program goes on.
    const std::vector<std::pair<XKeySym, std::vector<XKeySym>>> keys = {
        {XK_F3, {}},
        {XK_f, {XK_Control_L}},
        {XK_p, {XK_Control_L}},
        {XK_r, {XK_Control_L}},
        {XK_Left, {XK_Alt_L}},
        {XK_F3, {XK_Shift_L}},
    };
    for (const auto& [key, modifiers] : keys)
        ASSERT_TRUE(send_key(x, *window, key, modifiers));
    type_text(xvfb->display(), "abc");
    release_download = true;
    ASSERT_TRUE(wait_until([&] { return fs::exists(home() / "Downloads" / "late.txt"); }));
    std::this_thread::sleep_for(1s);
    ASSERT_TRUE(shell->running());
    EXPECT_FALSE(find_window_by_title(x, "چاپ", 500ms));
    EXPECT_EQ(pages.request_count("/closing.html"), 1u);

    // The saved file is still within reach, from the list of downloads.
    ASSERT_TRUE(send_key(x, *window, XK_j, {XK_Control_L}));
    ASSERT_TRUE(a11y().act(pid, "push button", "باز کردن late.txt")) << a11y().describe(pid);
    ASSERT_TRUE(wait_until([&] {
        return read_text_file(tmp.path() / "opened.log").value_or("").find("late.txt") !=
               std::string::npos;
    }));
    auto list = find_window_by_title(x, "بارگیری‌ها");
    ASSERT_TRUE(list);
    ASSERT_TRUE(send_key(x, *list, XK_Escape));
    ASSERT_TRUE(wait_until([&] { return !window_viewable(x, *list); }));

    // Made anew on the start address: requested again, and its bridge works.
    close_now = false;
    ASSERT_TRUE(a11y().act(pid, "push button", REOPEN));
    ASSERT_TRUE(wait_for_backup("open", 2));
    EXPECT_EQ(pages.request_count("/closing.html"), 2u);
    EXPECT_FALSE(a11y().showing(pid, "push button", REOPEN));
    send_close_request(x, *window);
    expect_exit_status_zero(*shell);
}

}  // namespace
}  // namespace tarno_vesk::e2e
