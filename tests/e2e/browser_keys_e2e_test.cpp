// The keys and buttons a user knows from browsers: back, forward, reload, print and find, each
// left to the page when the page keeps the key for itself.
#include <gtest/gtest.h>

#include <X11/XF86keysym.h>

#include <fstream>
#include <map>

#include "e2e/support/e2e_support.hpp"
#include "screen.hpp"
#include "shell_fixture.hpp"

namespace tarno_vesk::e2e {
namespace {

namespace fs = std::filesystem;

const EnvChanges PERSIAN = {{"LANG", "fa_IR.UTF-8"}, {"LANGUAGE", "fa"}};
constexpr const char* PRINT_DIALOG_TITLE = "چاپ";
// The find bar's field, as a screen reader names it.
constexpr const char* FIND_FIELD = "متن جستجو";

class BrowserKeysE2e : public ShellE2e {
  protected:
    // Starts on one.html, which goes on to `next` once; waits for both pages.
    std::unique_ptr<Process> start_history(const std::string& next, const std::string& second) {
        auto shell = start(pages.url("keys/one.html") + "?" + next, PERSIAN);
        EXPECT_TRUE(wait_for_backup("one"));
        EXPECT_TRUE(wait_for_backup(second));
        return shell;
    }
};

TEST_F(BrowserKeysE2e, BackForwardAndReloadByKeysAndMouseButtons) {
    auto shell = start_history("two.html", "two");
    auto window = find_window_by_pid(x, shell->pid());
    ASSERT_TRUE(window);
    struct Step {
        const char* what;
        std::function<bool()> press;
        const char* lands;
    } steps[] = {
        {"Alt+Left", [&] { return send_key(x, *window, XK_Left, {XK_Alt_L}); }, "one again"},
        {"Alt+Right", [&] { return send_key(x, *window, XK_Right, {XK_Alt_L}); }, "two again"},
        {"Back key", [&] { return send_key(x, *window, XF86XK_Back); }, "one again"},
        {"Forward key", [&] { return send_key(x, *window, XF86XK_Forward); }, "two again"},
        {"back button", [&] { return click(x, *window, 600, 400, 8); }, "one again"},
        {"forward button", [&] { return click(x, *window, 600, 400, 9); }, "two again"},
        {"Ctrl+R", [&] { return send_key(x, *window, XK_r, {XK_Control_L}); }, "two again"},
    };
    std::map<std::string, size_t> seen;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        ASSERT_TRUE(step.press());
        ASSERT_TRUE(wait_for_backup(step.lands, ++seen[step.lands]));
    }
    EXPECT_EQ(pages.request_count("/keys/two.html"), 2u);  // the first load and Ctrl+R
}

TEST_F(BrowserKeysE2e, KeysThePageKeepsStayItsOwn) {
    auto shell = start(pages.url("keys/one.html") + "?keep.html", accessible(PERSIAN));
    ASSERT_TRUE(wait_for_backup("one"));
    ASSERT_TRUE(wait_for_backup("keep"));
    auto window = find_window_by_pid(x, shell->pid());
    ASSERT_TRUE(window);
    struct Key {
        XKeySym key;
        std::vector<XKeySym> modifiers;
        const char* kept;
    } keys[] = {
        {XK_Left, {XK_Alt_L}, "kept ArrowLeft"},
        {XK_r, {XK_Control_L}, "kept r"},
        {XK_p, {XK_Control_L}, "kept p"},
        {XK_f, {XK_Control_L}, "kept f"},
        {XK_F3, {}, "kept F3"},
    };
    for (const auto& key : keys) {
        ASSERT_TRUE(send_key(x, *window, key.key, key.modifiers));
        ASSERT_TRUE(wait_for_backup(key.kept)) << key.kept;
    }
    // Nothing of the program's own happened: no navigation, no reload, no bar, no dialog.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_FALSE(a11y().showing(shell->pid(), "entry", FIND_FIELD));
    EXPECT_FALSE(find_window_by_title(x, PRINT_DIALOG_TITLE, std::chrono::milliseconds(500)));
    EXPECT_EQ(pages.request_count("/keys/keep.html"), 1u);
    auto all = backups();
    EXPECT_EQ(std::count(all.begin(), all.end(), std::string("one again")), 0);
}

// Persian text is found with and without its marks; Enter and F3 go forward, Shift with them
// back, and Escape closes the bar.
TEST_F(BrowserKeysE2e, FindInThePage) {
    auto shell = start(pages.url("keys/find.html"), accessible(PERSIAN));
    ASSERT_TRUE(wait_for_backup("find ready"));
    auto window = find_window_by_pid(x, shell->pid());
    ASSERT_TRUE(window);
    ASSERT_TRUE(send_key(x, *window, XK_f, {XK_Control_L}));
    ASSERT_TRUE(a11y().find(shell->pid(), "entry", FIND_FIELD)) << a11y().describe(shell->pid());
    // xdotool maps a key for each Persian letter as it types; on a busy machine a letter can
    // go missing, so the word is typed again over the old text until it is found.
    ASSERT_TRUE(wait_until(
        [&] {
            send_key(x, *window, XK_a, {XK_Control_L});
            type_text(xvfb->display(), "سلام");
            return wait_until([&] { return !backups().empty() && backups().back() == "at m1"; },
                              5s);
        },
        30s, 0ms));
    save_screenshot("find-bar.png");
    struct Step {
        XKeySym key;
        std::vector<XKeySym> modifiers;
        const char* lands;
        size_t times;
    } steps[] = {
        {XK_Return, {}, "at m2", 1},
        {XK_Return, {}, "at m3", 1},  // the word written
                                      // with a mark
        {XK_Return, {XK_Shift_L}, "at m2", 2},
        {XK_F3, {}, "at m3", 2},
        {XK_F3, {}, "at m4", 1},
        {XK_F3, {XK_Shift_L}, "at m3", 3},
    };
    for (const auto& step : steps) {
        ASSERT_TRUE(send_key(x, *window, step.key, step.modifiers));
        ASSERT_TRUE(wait_for_backup(step.lands, step.times)) << step.lands;
    }
    ASSERT_TRUE(send_key(x, *window, XK_Escape));
    EXPECT_TRUE(wait_until([&] { return !a11y().showing(shell->pid(), "entry", FIND_FIELD); }));
}

// With the Persian layout alone, which has no Latin letters, the program's keys are found by
// their place on the keyboard, as in browsers: Ctrl and the key where F, R and J are.
TEST_F(BrowserKeysE2e, KeysByTheirPlaceWithOnlyThePersianLayout) {
    const auto set_layout = [&](const std::string& layout) {
        Process setxkbmap({"setxkbmap", "-display", xvfb->display(), "-layout", layout}, {},
                          tmp.path(), "setxkbmap");
        auto status = setxkbmap.wait_for_exit();
        return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
    };
    ASSERT_TRUE(set_layout("ir"));
    struct Latin {
        std::function<bool(const std::string&)> set;
        ~Latin() { set("us"); }
    } latin_again{set_layout};
    // Key codes of the evdev rules: F, R and J of a US keyboard.
    constexpr unsigned KEY_F = 41, KEY_R = 27, KEY_J = 44;

    auto shell = start(pages.url("keys/find.html"), accessible(PERSIAN));
    ASSERT_TRUE(wait_for_backup("find ready"));
    auto window = find_window_by_pid(x, shell->pid());
    ASSERT_TRUE(window);
    ASSERT_TRUE(send_key_code(x, *window, KEY_F, {XK_Control_L}));
    ASSERT_TRUE(a11y().find(shell->pid(), "entry", FIND_FIELD)) << a11y().describe(shell->pid());
    ASSERT_TRUE(send_key(x, *window, XK_Escape));
    ASSERT_TRUE(wait_until([&] { return !a11y().showing(shell->pid(), "entry", FIND_FIELD); }));
    ASSERT_TRUE(send_key_code(x, *window, KEY_R, {XK_Control_L}));
    ASSERT_TRUE(wait_for_backup("find ready", 2));
    ASSERT_TRUE(send_key_code(x, *window, KEY_J, {XK_Control_L}));
    EXPECT_TRUE(find_window_by_title(x, "بارگیری‌ها"));
}

// The print dialog opens on the printer and page set-up chosen last time, across restarts;
// printing to a file writes a new file in the folder printed into last time.
TEST_F(BrowserKeysE2e, PrintingRemembersThePrinterAndPageSetUp) {
    const fs::path settings = data_dir() / "webview2" / "print-settings.ini";
    const fs::path first = tmp.path() / "رسید.pdf";
    const fs::path second = tmp.path() / "رسید (1).pdf";
    fs::create_directories(settings.parent_path());
    // The folder "Print to File" writes in; the printer itself is left for the user to pick.
    std::ofstream(settings) << "[Print Settings]\noutput-uri=file://"
                            << (tmp.path() / "old.pdf").string() << "\n";

    auto print_once = [&](bool pick_printer, const fs::path& pdf) {
        auto shell = start(pages.url("keys/find.html"), PERSIAN);
        EXPECT_TRUE(wait_for_backup("find ready"));
        auto window = find_window_by_pid(x, shell->pid());
        ASSERT_TRUE(window);
        ASSERT_TRUE(send_key(x, *window, XK_p, {XK_Control_L}));
        auto dialog = find_window_by_title(x, PRINT_DIALOG_TITLE);
        ASSERT_TRUE(dialog);
        if (pick_printer) {
            // GTK's own dialog, in Persian and right to left: the only printer here, "Print to
            // File", heads the list at its right-hand end.
            save_screenshot("print-dialog.png");
            auto size = window_size(x, *dialog);
            ASSERT_TRUE(size);
            ASSERT_TRUE(click(x, *dialog, size->width - 90, 92));
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        // «چاپ», the print button, at the bottom left end; clicked again while the dialog is
        // still settling in.
        ASSERT_TRUE(wait_until(
            [&] {
                auto size = window_size(x, *dialog);
                if (size) click(x, *dialog, 40, size->height - 31);
                return wait_until([&] { return !window_viewable(x, *dialog); }, 2s);
            },
            30s, 0ms));
        // The job goes on after the dialog: the file is written before the window closes.
        ASSERT_TRUE(wait_until([&] { return fs::exists(pdf) && fs::file_size(pdf) > 0; }));
        send_close_request(x, *window);
        expect_exit_status_zero(*shell);
    };

    print_once(true, first);
    std::string saved = read_text_file(settings).value_or("");
    EXPECT_NE(saved.find("printer="), std::string::npos) << saved;

    // Next time, as if the user had chosen landscape pages: the dialog opens on those, with the
    // printer chosen, ready to print, into a file of a free name beside the first.
    std::string changed = saved;
    changed.replace(changed.find("Orientation=portrait"), 20, "Orientation=landscape");
    std::ofstream(settings) << changed;
    print_once(false, second);
    std::string pdf = read_text_file(second).value_or("");
    auto box = pdf.find("/MediaBox");
    ASSERT_NE(box, std::string::npos);
    EXPECT_NE(pdf.substr(box, 30).find("[0 0 842 595]"), std::string::npos)  // A4 on its side
        << pdf.substr(box, 30);
    EXPECT_NE(read_text_file(settings).value_or("").find("Orientation=landscape"),
              std::string::npos);
}

}  // namespace
}  // namespace tarno_vesk::e2e
