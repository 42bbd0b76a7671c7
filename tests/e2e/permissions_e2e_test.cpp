// Sites asking for a permission: a Persian question in the window, the answer the page sees,
// the answer remembered across starts, and questions that go with their page.
#include <gtest/gtest.h>

#include "e2e/support/e2e_support.hpp"
#include "screen.hpp"
#include "settings/permission_store.hpp"
#include "shell_fixture.hpp"

namespace tarno_vesk::e2e {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t QUESTION = 0xeef2ff;  // the background of a question notice
const EnvChanges PERSIAN = {{"LANG", "fa_IR.UTF-8"}, {"LANGUAGE", "fa"}};

enum class Answer { allow, deny };

// Clicks a button of the question on show. Its buttons are the wide stretches of other
// colours across the middle of the bar, in its left half: «اجازه ندادن» left of «اجازه دادن».
bool answer_question(XDisplay* display, XWindow window, Answer answer) {
    auto bar = settled_colour(display, window, QUESTION);
    if (!bar) return false;
    const int y = bar->middle().y;
    std::vector<std::pair<int, int>> buttons;
    for (auto [first, last] : other_colour_runs(display, window, y, QUESTION)) {
        if (last - first >= 40 && last < bar->middle().x) buttons.emplace_back(first, last);
    }
    if (buttons.size() != 2) return false;
    auto [first, last] = buttons[answer == Answer::allow ? 1 : 0];
    return click(display, window, (first + last) / 2, y);
}

// The middle of the window: always the page, which is one big button on the test pages.
bool click_page(XDisplay* display, XWindow window) {
    auto size = window_size(display, window);
    return size && click(display, window, size->width / 2, size->height * 2 / 3);
}

bool question_shown(XDisplay* display, XWindow window) {
    return count_pixels(display, window, QUESTION) > 0;
}

// One kind of request answered once by a click, then seen again after a restart.
struct Case {
    std::string kind;  // what permissions.html asks for
    Answer answer;
    std::string at_first_start;  // what the page knows before it asks
    std::string answered;        // what it hears once the user has answered
    std::string after_restart;   // what it knows at the next start, before it asks again
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.kind << (c.answer == Answer::allow ? " allowed" : " denied");
}

const std::string COPIED = "متن کپی‌شده در برنامهٔ دیگر 123";

// WebKitGTK 2.50 shows a page a refusal only once the page asks: until then a denied
// notification reads "default" and a denied query "prompt", as if never asked.
const Case CASES[] = {
    {"notifications", Answer::allow, "start default prompt", "notifications granted",
     "start granted granted"},
    {"notifications", Answer::deny, "start default prompt", "notifications denied",
     "start default prompt"},
    {"geolocation", Answer::allow, "start prompt", "geolocation granted", "start granted"},
    {"geolocation", Answer::deny, "start prompt", "geolocation denied", "start prompt"},
    {"clipboard", Answer::allow, "start -", "clipboard " + COPIED, "start -"},
    {"clipboard", Answer::deny, "start -", "clipboard NotAllowedError", "start -"},
    // WebKitGTK 2.50 by itself grants pointer lock without asking. Once allowed, the engine
    // grabs the X pointer, which now and then fails while the window manager still holds it
    // from the click; so only the refusal is checked here.
    {"pointer-lock", Answer::deny, "start -", "pointer-lock refused", "start -"},
};

class PermissionsE2e : public ShellE2e, public ::testing::WithParamInterface<Case> {};

TEST_P(PermissionsE2e, AnsweredOnceByAClickAndRememberedAfterARestart) {
    const Case& c = GetParam();
    const std::string page = pages.url("permissions.html") + "?" + c.kind;
    // Text copied in another program, for the page to read.
    std::unique_ptr<Process> copied;
    if (c.kind == "clipboard") {
        copied = std::make_unique<Process>(
            std::vector<std::string>{"sh", "-c",
                                     "printf %s \"$TEXT\" | xclip -selection clipboard"},
            EnvChanges{{"DISPLAY", xvfb->display()}, {"TEXT", COPIED}}, tmp.path(), "xclip");
        ASSERT_TRUE(wait_until([&] {
            Process paste({"xclip", "-o", "-selection", "clipboard"},
                          {{"DISPLAY", xvfb->display()}}, tmp.path(), "xclip-out");
            return paste.wait_for_exit() && paste.read_stdout() == COPIED;
        }));
    }
    {
        auto shell = start(page, PERSIAN);
        auto window = find_window_by_pid(x, shell->pid());
        ASSERT_TRUE(window);
        ASSERT_TRUE(wait_for_backup(c.at_first_start));
        EXPECT_FALSE(question_shown(x, *window));
        ASSERT_TRUE(click_page(x, *window));
        ASSERT_TRUE(wait_until([&] { return question_shown(x, *window); }));
        save_screenshot("permission-" + c.kind + ".png");
        // Nothing is decided until the user clicks.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        EXPECT_EQ(backups().size(), 1u);
        ASSERT_TRUE(answer_question(x, *window, c.answer));
        ASSERT_TRUE(wait_for_backup(c.answered)) << ::testing::PrintToString(backups());
        EXPECT_TRUE(wait_until([&] { return !question_shown(x, *window); }));
        send_close_request(x, *window);
        expect_exit_status_zero(*shell);
    }
    auto kept = load_permissions(data_dir() / "webview2");
    ASSERT_EQ(kept.records.size(), 1u);
    EXPECT_EQ(kept.records[0].allowed, c.answer == Answer::allow);

    auto shell = start(page, PERSIAN);
    auto window = find_window_by_pid(x, shell->pid());
    ASSERT_TRUE(window);
    ASSERT_TRUE(wait_for_backup(c.after_restart, c.after_restart == c.at_first_start ? 2 : 1));
    ASSERT_TRUE(click_page(x, *window));
    ASSERT_TRUE(wait_for_backup(c.answered, 2));
    EXPECT_FALSE(question_shown(x, *window));
}

INSTANTIATE_TEST_SUITE_P(Kinds, PermissionsE2e, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             std::string name = info.param.kind;
                             std::erase(name, '-');
                             return name +
                                    (info.param.answer == Answer::allow ? "Allowed" : "Denied");
                         });

// A question nobody answered goes with the document that asked, or with the window: denied,
// not remembered, and asked again next time. Closing the question is no answer either.
TEST_F(ShellE2e, AnUnansweredQuestionGoesWithItsPage) {
    const fs::path store = data_dir() / "webview2" / PERMISSIONS_FILE;
    {
        auto shell = start(pages.url("permissions.html") + "?geolocation&leave", PERSIAN);
        auto window = find_window_by_pid(x, shell->pid());
        ASSERT_TRUE(window);
        ASSERT_TRUE(wait_for_backup("start prompt"));
        ASSERT_TRUE(click_page(x, *window));
        ASSERT_TRUE(wait_until([&] { return question_shown(x, *window); }));

        ASSERT_TRUE(click_page(x, *window));  // the page goes to itself again
        ASSERT_TRUE(wait_for_backup("start prompt", 2));
        EXPECT_TRUE(wait_until([&] { return !question_shown(x, *window); }));
        EXPECT_EQ(backups().size(), 2u);  // the page that asked heard nothing more

        // The new page asks again, and the window is closed with the question open.
        ASSERT_TRUE(click_page(x, *window));
        ASSERT_TRUE(wait_until([&] { return question_shown(x, *window); }));
        send_close_request(x, *window);
        expect_exit_status_zero(*shell);
        EXPECT_FALSE(fs::exists(store));
    }
    auto shell = start(pages.url("permissions.html") + "?geolocation", PERSIAN);
    auto window = find_window_by_pid(x, shell->pid());
    ASSERT_TRUE(window);
    ASSERT_TRUE(wait_for_backup("start prompt", 3));
    ASSERT_TRUE(click_page(x, *window));
    // Asked again; closed with the close button at the bar's far end, on the left.
    auto bar = settled_colour(x, *window, QUESTION);
    ASSERT_TRUE(bar);
    ASSERT_TRUE(click(x, *window, bar->left + 28, bar->middle().y));
    ASSERT_TRUE(wait_for_backup("geolocation denied"));
    EXPECT_TRUE(wait_until([&] { return !question_shown(x, *window); }));
    EXPECT_FALSE(fs::exists(store));
}

}  // namespace
}  // namespace tarno_vesk::e2e
