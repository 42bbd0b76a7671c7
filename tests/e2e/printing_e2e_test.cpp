// Printing against pages that print on their own: only the application's own document prints
// without the dialog, every print asked for is printed in its turn into a file of its own, a
// page that prints in a loop gets the dialog and then none, and the window closes over an open
// print dialog.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "e2e/support/e2e_support.hpp"
#include "shell_fixture.hpp"
#include "x11_actions.hpp"

namespace tarno_vesk::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* PRINT_DIALOG_TITLE = "چاپ";
constexpr const char* TOO_MANY = "این صفحه پشت سر هم چاپ می‌خواهد";
constexpr const char* HELD = "پنجرهٔ چاپ این صفحه دیگر باز نمی‌شود";
constexpr const char* FILE_REFUSED = "چاپ در پرونده انجام نشد";

// The receipts printed so far, by name.
std::vector<std::string> receipts_in(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class PrintingE2e : public ShellE2e, public ::testing::WithParamInterface<bool> {
  protected:
    HttpServer other_site{TARNO_VESK_TEST_PAGES, "127.0.0.2"};

    bool dark() const { return GetParam(); }
    std::string style() const { return dark() ? "dark" : "light"; }
    fs::path downloads() const { return home() / "Downloads"; }

    // Printing without the dialog chosen, to GTK's file printer as a Persian session names
    // it, into the download folder.
    void choose_printing_without_dialog() { choose_printing_without_dialog(downloads()); }
    void choose_printing_without_dialog(const fs::path& folder) {
        fs::create_directories(data_dir() / "webview2");
        fs::create_directories(home());
        std::ofstream(data_dir() / "webview2" / "print-settings.ini")
            << "[Print Settings]\nprinter=چاپ در پرونده\noutput-file-format=pdf\n"
               "output-uri=file://"
            << (folder / "رسید.pdf").string() << "\n\n[Tarno Vesk]\nprint-without-dialog=true\n";
    }

    std::unique_ptr<Process> start_printing(const std::string& url) {
        return start(url, accessible(persian_desktop(dark())));
    }

    // Waits until the receipts in the download folder are exactly `count`, and stay so a while.
    bool receipts_come_to(size_t count) {
        auto complete = [&] {
            auto names = receipts_in(downloads());
            if (names.size() != count) return false;
            for (const auto& name : names)
                if (fs::file_size(downloads() / name) == 0) return false;
            return true;
        };
        return wait_until(complete) && !wait_until([&] { return !complete(); }, 2s);
    }

    void close_and_expect_exit(Process& shell) {
        auto window = find_window_by_pid(x, shell.pid());
        ASSERT_TRUE(window);
        send_close_request(x, *window);
        expect_exit_status_zero(shell);
    }
};

// A page of another site the application led to, and a frame of another site in the
// application's page, get the dialog, not the printer, though printing without it is chosen.
TEST_P(PrintingE2e, AnotherSitePrintsOnlyThroughTheDialog) {
    choose_printing_without_dialog();
    const std::string prints = other_site.url("/printing/prints.html");
    for (const std::string& url : {pages.url("trust/go.html") + "?" + prints,
                                   pages.url("printing/framed.html") + "?" + prints}) {
        SCOPED_TRACE(url);
        auto shell = start_printing(url);
        auto dialog = find_window_by_title(x, PRINT_DIALOG_TITLE);
        ASSERT_TRUE(dialog);
        EXPECT_TRUE(receipts_in(downloads()).empty());
        ASSERT_TRUE(send_key(x, *dialog, XK_Escape));
        ASSERT_TRUE(wait_until([&] { return !window_viewable(x, *dialog); }));
        EXPECT_TRUE(receipts_come_to(0));
        close_and_expect_exit(*shell);
    }
}

// Prints asked for one right after the other are each printed, in a file of its own, with the
// permissions the user's umask gives new files.
TEST_P(PrintingE2e, PrintsInARowAreEachPrinted) {
    choose_printing_without_dialog();
    for (const int count : {2, 5}) {
        SCOPED_TRACE(count);
        fs::remove_all(downloads());
        auto shell =
            start_printing(pages.url("printing/prints.html") + "?count=" + std::to_string(count));
        ASSERT_TRUE(receipts_come_to(count)) << ::testing::PrintToString(receipts_in(downloads()));
        EXPECT_FALSE(find_window_by_title(x, PRINT_DIALOG_TITLE, 500ms));
        const mode_t mask = ::umask(0);
        ::umask(mask);
        for (const auto& name : receipts_in(downloads())) {
            EXPECT_EQ(fs::status(downloads() / name).permissions(), fs::perms(0666 & ~mask))
                << name;
        }
        if (count == 5) save_screenshot("print-five-toast-" + style() + ".png");
        close_and_expect_exit(*shell);
    }
}

// A page printing every 400 ms prints ten receipts, then gets the dialog with a notice that
// says why; closed twice, the dialog does not come again until the user acts on the page.
TEST_P(PrintingE2e, APrintLoopGetsTheDialogAfterTheLimit) {
    choose_printing_without_dialog();
    auto shell = start_printing(pages.url("printing/prints.html") + "?count=0&ms=400");
    const pid_t pid = shell->pid();
    auto dialog = find_window_by_title(x, PRINT_DIALOG_TITLE, 60s);
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(a11y().find(pid, "alert", TOO_MANY)) << a11y().describe(pid);
    EXPECT_EQ(receipts_in(downloads()).size(), 10u)
        << ::testing::PrintToString(receipts_in(downloads()));
    save_screenshot("print-too-many-" + style() + ".png");
    for (int closed = 0; closed < 2; ++closed) {
        ASSERT_TRUE(dialog) << closed;
        ASSERT_TRUE(send_key(x, *dialog, XK_Escape));
        ASSERT_TRUE(wait_until([&] { return !window_viewable(x, *dialog); }));
        if (closed == 0) dialog = find_window_by_title(x, PRINT_DIALOG_TITLE);
    }
    ASSERT_TRUE(a11y().find(pid, "alert", HELD)) << a11y().describe(pid);
    save_screenshot("print-held-" + style() + ".png");
    EXPECT_FALSE(find_window_by_title(x, PRINT_DIALOG_TITLE, 3s));
    // A click in the page: its dialog comes again, and the window closes over it.
    auto window = find_window_by_pid(x, pid);
    ASSERT_TRUE(window);
    auto page = page_area(pid);
    ASSERT_TRUE(page && page->x && page->y);
    ASSERT_TRUE(click(x, *window, *page->x + 20, *page->y + page->height - 20));
    ASSERT_TRUE(find_window_by_title(x, PRINT_DIALOG_TITLE));
    EXPECT_EQ(receipts_in(downloads()).size(), 10u);
    send_close_request(x, *window);
    expect_exit_status_zero(*shell);
}

// Twenty prints 100 ms apart from the application's page: ten printed, the dialog for the rest,
// and the program closes with its dialog open and ends well.
TEST_P(PrintingE2e, TwentyQuickPrintsLeaveTheProgramWhole) {
    choose_printing_without_dialog();
    auto shell = start_printing(pages.url("printing/prints.html") + "?count=20&ms=100");
    ASSERT_TRUE(find_window_by_title(x, PRINT_DIALOG_TITLE, 60s));
    EXPECT_TRUE(receipts_come_to(10)) << ::testing::PrintToString(receipts_in(downloads()));
    close_and_expect_exit(*shell);
}

// A print folder any user may change (no sticky bit) is refused: nothing is written there, a
// notice says why and the dialog opens to choose another.
TEST_P(PrintingE2e, AFolderOthersMayChangeIsRefused) {
    const fs::path shared = home() / "shared";
    fs::create_directories(shared);
    fs::permissions(shared, fs::perms::all);
    choose_printing_without_dialog(shared);
    auto shell = start_printing(pages.url("printing/prints.html"));
    const pid_t pid = shell->pid();
    auto dialog = find_window_by_title(x, PRINT_DIALOG_TITLE);
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(a11y().find(pid, "alert", FILE_REFUSED)) << a11y().describe(pid);
    EXPECT_TRUE(receipts_in(shared).empty());
    std::this_thread::sleep_for(500ms);
    save_screenshot("print-shared-folder-" + style() + ".png");
    ASSERT_TRUE(send_key(x, *dialog, XK_Escape));
    ASSERT_TRUE(wait_until([&] { return !window_viewable(x, *dialog); }));
    close_and_expect_exit(*shell);
}

INSTANTIATE_TEST_SUITE_P(Styles, PrintingE2e, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "dark" : "light"; });

}  // namespace
}  // namespace tarno_vesk::e2e
