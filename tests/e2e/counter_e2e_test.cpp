// A day at the counter: receipts printed without a dialog once chosen, Persian spell checking,
// shortcuts on the Persian keyboard layout, closing with unsaved work, the file chooser of a
// backup restore, stray drops, links that would open a window, and a site's permissions reset.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "e2e/support/e2e_support.hpp"
#include "shell_fixture.hpp"
#include "x11_actions.hpp"

namespace tarno_vesk::e2e {
namespace {

namespace fs = std::filesystem;

const EnvChanges PERSIAN = {{"LANG", "fa_IR.UTF-8"}, {"LANGUAGE", "fa"}};
constexpr const char* PRINT_DIALOG_TITLE = "چاپ";
constexpr const char* PRINT_WITHOUT_DIALOG =
    "چاپ‌های بعدی بی‌پرسش با همین چاپگر";
constexpr const char* ANOTHER_PRINTER = "چاپگر دیگر";
constexpr const char* FIND_FIELD = "متن جستجو";

// The width and height of a PDF's first page, in points, from its MediaBox.
std::optional<std::pair<double, double>> page_size_of(const fs::path& pdf) {
    std::string text = read_text_file(pdf).value_or("");
    std::smatch found;
    static const std::regex box(
        R"(/MediaBox\s*\[\s*([-\d.]+)\s+([-\d.]+)\s+([-\d.]+)\s+([-\d.]+))");
    if (!std::regex_search(text, found, box)) return std::nullopt;
    return std::pair{std::stod(found[3]) - std::stod(found[1]),
                     std::stod(found[4]) - std::stod(found[2])};
}

class CounterE2e : public ShellE2e, public ::testing::WithParamInterface<bool> {
  protected:
    bool dark() const { return GetParam(); }
    std::string style() const { return dark() ? "dark" : "light"; }
    EnvChanges session() { return accessible(persian_desktop(dark())); }
    fs::path downloads() const { return home() / "Downloads"; }

    // Where the web view is in the window, from the accessibility tree.
};

// The first receipt goes through the dialog, which then offers to print the next ones without
// it; the second and the third come out at once, on the 80 mm roll the receipt asks for, each
// under a free name in the download folder. Ctrl+Shift+P still opens the dialog.
TEST_P(CounterE2e, ReceiptsPrintWithoutTheDialogOnceChosen) {
    fs::create_directories(home());
    auto shell = start(pages.url("counter/receipt.html"), session());
    const pid_t pid = shell->pid();
    ASSERT_TRUE(wait_for_backup("receipt ready"));
    auto window = find_window_by_pid(x, pid);
    ASSERT_TRUE(window);

    // Ctrl+P, through the dialog. (With the accessibility bus on, WebKitGTK 2.50.6 hands the page
    // a key that opened a dialog from the page's own handler a second time once the dialog has
    // closed, which would print twice.)
    ASSERT_TRUE(send_key(x, *window, XK_p, {XK_Control_L}));
    auto dialog = find_window_by_title(x, PRINT_DIALOG_TITLE);
    ASSERT_TRUE(dialog);
    // GTK's own dialog: "Print to File", the only printer here, heads the list at its
    // right-hand end; «چاپ», the print button, is at the bottom left end.
    // On a busy machine the list may not be filled at the first click, which then selects
    // nothing and leaves «چاپ» insensitive: both are clicked again until the dialog goes.
    ASSERT_TRUE(window_size(x, *dialog));
    ASSERT_TRUE(wait_until(
        [&] {
            auto now = window_size(x, *dialog);
            if (now) {
                click(x, *dialog, now->width - 90, 92);
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                click(x, *dialog, 40, now->height - 31);
            }
            return wait_until([&] { return !window_viewable(x, *dialog); }, 2s);
        },
        30s, 0ms));
    const fs::path first = downloads() / "رسید.pdf";
    ASSERT_TRUE(wait_until([&] { return fs::exists(first) && fs::file_size(first) > 0; }));

    ASSERT_TRUE(a11y().find(pid, "push button", PRINT_WITHOUT_DIALOG)) << a11y().describe(pid);
    save_screenshot("print-offer-" + style() + ".png");
    ASSERT_TRUE(a11y().act(pid, "push button", PRINT_WITHOUT_DIALOG));
    ASSERT_TRUE(
        wait_until([&] { return !a11y().showing(pid, "push button", PRINT_WITHOUT_DIALOG); }));

    // printReceipt (key 1 on this page), then Ctrl+P: no dialog, a new file each.
    auto page = page_area(pid);
    ASSERT_TRUE(page && page->x && page->y);
    ASSERT_TRUE(click(x, *window, *page->x + 20, *page->y + page->height - 20));
    ASSERT_TRUE(send_key(x, *window, XK_1));
    const fs::path second = downloads() / "رسید (1).pdf";
    ASSERT_TRUE(wait_until([&] { return fs::exists(second) && fs::file_size(second) > 0; }));
    ASSERT_TRUE(a11y().find(pid, "push button", ANOTHER_PRINTER)) << a11y().describe(pid);
    // The notice names the new file, with ways to it.
    EXPECT_TRUE(a11y().find_where(pid, [](const AccessibleWidget& w) {
        return w.role == "label" && w.name.find("رسید (1).pdf") != std::string::npos &&
               w.name.find("چاپ و ذخیره شد") != std::string::npos;
    })) << a11y().describe(pid);
    EXPECT_TRUE(a11y().find(pid, "push button", "باز کردن"));
    EXPECT_TRUE(a11y().find(pid, "push button", "نمایش در پوشه"));
    save_screenshot("print-toast-" + style() + ".png");
    ASSERT_TRUE(send_key(x, *window, XK_p, {XK_Control_L}));
    const fs::path third = downloads() / "رسید (2).pdf";
    ASSERT_TRUE(wait_until([&] { return fs::exists(third) && fs::file_size(third) > 0; }));
    EXPECT_FALSE(find_window_by_title(x, PRINT_DIALOG_TITLE, 500ms));
    EXPECT_TRUE(fs::exists(first));  // never written over

    // Each on an 80 mm roll (226.8 points), as long as the receipt.
    for (const auto& pdf : {first, second, third}) {
        auto page = page_size_of(pdf);
        ASSERT_TRUE(page) << pdf;
        EXPECT_NEAR(page->first, 80 / 25.4 * 72, 1.0) << pdf;
        EXPECT_GT(page->second, 40 / 25.4 * 72) << pdf;
        EXPECT_LT(page->second, 400 / 25.4 * 72) << pdf;
    }
    const std::string kept =
        read_text_file(data_dir() / "webview2" / "print-settings.ini").value_or("");
    EXPECT_NE(kept.find("print-without-dialog=true"), std::string::npos) << kept;
    EXPECT_EQ(kept.find("tarno-vesk-page"), std::string::npos) << kept;

    // Ctrl+Shift+P opens the dialog all the same.
    ASSERT_TRUE(send_key(x, *window, XK_p, {XK_Control_L, XK_Shift_L}));
    dialog = find_window_by_title(x, PRINT_DIALOG_TITLE);
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(send_key(x, *dialog, XK_Escape));
    ASSERT_TRUE(wait_until([&] { return !window_viewable(x, *dialog); }));
    send_close_request(x, *window);
    expect_exit_status_zero(*shell);

    // A printer that has gone: said why, and the dialog opens instead.
    std::string gone = kept;
    gone = std::regex_replace(gone, std::regex("printer=[^\n]*"), "printer=چاپگر رفته");
    std::ofstream(data_dir() / "webview2" / "print-settings.ini") << gone;
    shell = start(pages.url("counter/receipt.html"), session());
    ASSERT_TRUE(wait_for_backup("receipt ready", 2));
    window = find_window_by_pid(x, shell->pid());
    ASSERT_TRUE(window);
    ASSERT_TRUE(send_key(x, *window, XK_p, {XK_Control_L}));
    dialog = find_window_by_title(x, PRINT_DIALOG_TITLE);
    ASSERT_TRUE(dialog);
    std::this_thread::sleep_for(500ms);
    save_screenshot("print-failed-" + style() + ".png");
    EXPECT_TRUE(a11y().find(shell->pid(), "alert", "چاپ بی‌پرسش انجام نشد"));
    EXPECT_FALSE(fs::exists(downloads() / "رسید (3).pdf"));
    ASSERT_TRUE(send_key(x, *dialog, XK_Escape));
    send_close_request(x, *window);
    expect_exit_status_zero(*shell);
}

// A misspelt Persian word gets the spell checker's suggestions at the top of the menu, and can
// be added to the dictionary.
TEST_P(CounterE2e, PersianIsSpellChecked) {
    auto shell = start(pages.url("counter/fields.html"), session());
    const pid_t pid = shell->pid();
    ASSERT_TRUE(wait_for_backup("fields ready"));
    auto window = find_window_by_pid(x, pid);
    ASSERT_TRUE(window);
    auto page = page_area(pid);
    ASSERT_TRUE(page && page->x && page->y);
    // The word is at the right-hand end of the first field (20 pixels in, 24-pixel type).
    const int word_x = *page->x + page->width - 60;
    const int word_y = *page->y + 40;
    ASSERT_TRUE(click(x, *window, word_x, word_y));
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(click(x, *window, word_x, word_y, 3));
    if (!a11y().find(pid, "menu item", "افزودن به واژه‌نامه")) {
        save_screenshot("spelling-menu-missing-" + style() + ".png");
        FAIL() << a11y().describe(pid);
    }
    auto guess = a11y().find(pid, "menu item", "کتاب", 2s);
    ASSERT_TRUE(guess) << a11y().describe(pid);
    save_screenshot("spelling-menu-" + style() + ".png");
    ASSERT_TRUE(a11y().act(pid, "menu item", "کتاب"));
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(send_key(x, *window, XK_F2));
    EXPECT_TRUE(wait_for_backup("کتاب|")) << backups().back();
    send_close_request(x, *window);
    expect_exit_status_zero(*shell);
}

INSTANTIATE_TEST_SUITE_P(Styles, CounterE2e, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "dark" : "light"; });

// The physical keys, with the Persian layout active as the first of two: copying, pasting,
// cutting, undoing and selecting in the page's fields, and the program's own keys.
TEST_F(ShellE2e, ShortcutsWorkOnThePersianLayout) {
    Process layout({"setxkbmap", "-display", xvfb->display(), "-layout", "ir,us"}, {}, tmp.path(),
                   "setxkbmap");
    ASSERT_TRUE(layout.wait_for_exit());
    auto shell = start(pages.url("counter/fields.html"), accessible(PERSIAN));
    const pid_t pid = shell->pid();
    ASSERT_TRUE(wait_for_backup("fields ready"));
    auto window = find_window_by_pid(x, pid);
    ASSERT_TRUE(window);
    ASSERT_TRUE(focus_window(x, *window));
    struct Step {
        XKeySym key;
        std::vector<XKeySym> modifiers;
    } steps[] = {
        {XK_a, {XK_Control_L}},
        {XK_c, {XK_Control_L}},
        {XK_F4, {}},
        {XK_v, {XK_Control_L}},
        {XK_v, {XK_Control_L}},
        {XK_F2, {}},  // "کتابب|کتاببکتابب"
        {XK_a, {XK_Control_L}},
        {XK_x, {XK_Control_L}},
        {XK_F2, {}},  // "کتابب|"
        {XK_z, {XK_Control_L}},
        {XK_F2, {}},  // "کتابب|کتاببکتابب"
    };
    // At a typist's pace: the engine takes undo apart from the keys around it.
    for (const auto& step : steps) {
        ASSERT_TRUE(send_key(x, *window, step.key, step.modifiers));
        std::this_thread::sleep_for(300ms);
    }
    ASSERT_TRUE(wait_until([&] { return backups().size() >= 4; }));
    auto all = backups();
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[1], "کتابب|کتاببکتابب");
    EXPECT_EQ(all[2], "کتابب|");
    EXPECT_EQ(all[3], "کتابب|کتاببکتابب");

    // The program's own: find, print, reload.
    ASSERT_TRUE(send_key(x, *window, XK_f, {XK_Control_L}));
    ASSERT_TRUE(a11y().find(pid, "entry", FIND_FIELD)) << a11y().describe(pid);
    ASSERT_TRUE(send_key(x, *window, XK_Escape));
    ASSERT_TRUE(wait_until([&] { return !a11y().showing(pid, "entry", FIND_FIELD); }));
    ASSERT_TRUE(send_key(x, *window, XK_p, {XK_Control_L}));
    auto dialog = find_window_by_title(x, PRINT_DIALOG_TITLE);
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(send_key(x, *dialog, XK_Escape));
    ASSERT_TRUE(wait_until([&] { return !window_viewable(x, *dialog); }));
    ASSERT_TRUE(send_key(x, *window, XK_r, {XK_Control_L}));
    ASSERT_TRUE(wait_for_backup("fields ready", 2));
    EXPECT_EQ(pages.request_count("/counter/fields.html"), 2u);
    send_close_request(x, *window);
    expect_exit_status_zero(*shell);
}

// Closing the window over unsaved work asks the question F5 asks; staying keeps the window,
// leaving ends the program. A page that hangs in its handler keeps the window a moment only.
TEST_F(ShellE2e, ClosingOverUnsavedWorkIsAskedBothWays) {
    auto shell = start(pages.url("leave.html"), persian_desktop(false));
    auto window = clicked_window(*shell);
    ASSERT_TRUE(window);

    send_close_request(x, *window);
    auto question = wait_for_dialog(x, *window);
    ASSERT_TRUE(question);
    std::this_thread::sleep_for(300ms);
    save_screenshot("close-question.png");
    ASSERT_TRUE(send_key(x, *question, XK_Escape));  // «ماندن در صفحه»
    std::this_thread::sleep_for(5s);  // longer than a page that does not answer is given
    ASSERT_TRUE(shell->running());
    ASSERT_TRUE(window_viewable(x, *window));

    send_close_request(x, *window);
    question = wait_for_dialog(x, *window);
    ASSERT_TRUE(question);
    ASSERT_TRUE(send_key(x, *question, XK_Return));  // «ترک صفحه»
    expect_exit_status_zero(*shell);
    EXPECT_EQ(backups().size(), 2u);  // nothing loaded again

    auto hanging = start(pages.url("counter/hang.html"), PERSIAN);
    window = clicked_window(*hanging, 2);
    ASSERT_TRUE(window);
    send_close_request(x, *window);
    // The window goes within the close's patience; the program then waits for what the page
    // might still hand over, until nothing has come from it for half a minute.
    EXPECT_TRUE(wait_until([&] { return !window_viewable(x, *window); }, 10s));
    auto status = hanging->wait_for_exit(90s);
    ASSERT_TRUE(status) << "still running";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);

    // The question in a dark session, to be looked at.
    auto dark = start(pages.url("leave.html"), persian_desktop(true));
    window = clicked_window(*dark, 3);
    ASSERT_TRUE(window);
    send_close_request(x, *window);
    question = wait_for_dialog(x, *window);
    ASSERT_TRUE(question);
    std::this_thread::sleep_for(300ms);
    save_screenshot("close-question-dark.png");
    ASSERT_TRUE(send_key(x, *question, XK_Return));
    expect_exit_status_zero(*dark);
}

// The engine gives a page a moment only to answer before it says the window may close; a page at
// work then asks later. Its question still decides, both ways.
TEST_F(ShellE2e, APageAtWorkWhenTheWindowClosesIsStillAsked) {
    auto shell = start(pages.url("leave.html?busy=500"), PERSIAN);
    auto window = clicked_window(*shell);
    ASSERT_TRUE(window);

    send_close_request(x, *window);
    auto question = wait_for_dialog(x, *window);
    ASSERT_TRUE(question);
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(send_key(x, *question, XK_Escape));  // «ماندن در صفحه»
    std::this_thread::sleep_for(4s);
    ASSERT_TRUE(shell->running());

    send_close_request(x, *window);
    question = wait_for_dialog(x, *window);
    ASSERT_TRUE(question);
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(send_key(x, *question, XK_Return));  // «ترک صفحه»
    expect_exit_status_zero(*shell);
}

}  // namespace
}  // namespace tarno_vesk::e2e
