// Long texts through the page channel: a backup of tens of megabytes lands byte for byte,
// long and short texts keep their order, and a long text whose document goes away before it
// is complete leaves no file at all. (That the program drops such a text at every step is
// checked without a display in tests/webview/message_pieces_test.cpp.)
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "e2e/support/e2e_support.hpp"
#include "shell_fixture.hpp"

namespace tarno_vesk::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

constexpr std::size_t PIECE = 1 << 20;  // UTF-16 units, as the channel's relay cuts texts

std::string repeat(const std::string& text, std::size_t times) {
    std::string out;
    out.reserve(text.size() * times);
    for (std::size_t i = 0; i < times; ++i)
        out += text;
    return out;
}

// What pages/large.html?persian=N saves: its backup with each lone surrogate as U+FFFD.
std::string persian_backup(int records) {
    const std::size_t prefix = std::string(R"({"cmd":"save_backup","json":")").size();
    std::string text = repeat("\u0633", PIECE - 1 - prefix - 20) + repeat("\U0001F600", 40);
    for (int i = 0; i < records; ++i) {
        text += "رکورد " + std::to_string(i) + ": \"نقل\u200cقول\" \\ / \b\f\n\r\t\x01\x1f" +
                "\0"s + " \U0001F600 \u2028\u2029 فروشگاه" +
                (i == 7   ? "\uFFFD"
                 : i == 9 ? "\uFFFD"
                          : "") +
                "\n";
    }
    return text;
}

// A text of pages/large.html?stream: "<run>:<n>|" and its filler.
std::string stream_filler(int n) {
    return repeat("line " + std::to_string(n) + " سطر\n", 110000);
}

struct StreamText {
    std::string run;
    int n = -1;
    bool whole = false;
};

StreamText read_stream_text(const std::string& text) {
    StreamText t;
    const auto colon = text.find(':');
    const auto bar = text.find('|');
    if (colon == std::string::npos || bar == std::string::npos || bar < colon) return t;
    t.run = text.substr(0, colon);
    t.n = std::stoi(text.substr(colon + 1, bar - colon - 1));
    t.whole = text.compare(bar + 1, std::string::npos, stream_filler(t.n)) == 0;
    return t;
}

// Every file in the backups folder: the stream's texts, each of which must be whole, by run
// in the order of their numbers; and whether anything else lies there (a temporary file,
// a text cut short).
struct Landed {
    std::map<std::string, std::vector<int>> runs;
    std::vector<std::string> other;
};

class LargeMessageE2e : public ShellE2e {
  protected:
    Landed landed() const {
        Landed out;
        if (!fs::exists(data_dir() / "backups")) return out;
        std::map<std::string, std::set<int>> seen;
        for (const auto& entry : fs::directory_iterator(data_dir() / "backups")) {
            const std::string name = entry.path().filename();
            auto t = read_stream_text(read_text_file(entry.path()).value_or(""));
            if (!name.starts_with("tarno-vesk-backup-") || t.n < 0 || !t.whole) {
                out.other.push_back(name);
                continue;
            }
            seen[t.run].insert(t.n);
        }
        for (const auto& [run, ns] : seen)
            out.runs[run] = std::vector<int>(ns.begin(), ns.end());
        return out;
    }

    // The order the program saved the stream's texts in, from the settings' list.
    std::vector<StreamText> saved_order() const {
        std::vector<StreamText> order;
        for (const auto& text : backups())
            order.push_back(read_stream_text(text));
        return order;
    }
};

TEST_F(LargeMessageE2e, PersianBackupOfTensOfMegabytesLandsByteForByte) {
    constexpr int RECORDS = 300000;  // about 25 MB
    auto shell = start(pages.url("large.html") + "?persian=" + std::to_string(RECORDS));
    ASSERT_TRUE(wait_until([&] { return backups().size() >= 2; }, std::chrono::minutes(3)));
    const auto saved = backups();
    ASSERT_EQ(saved.size(), 2u);
    const std::string expected = persian_backup(RECORDS);
    ASSERT_EQ(saved[0].size(), expected.size());
    EXPECT_TRUE(saved[0] == expected) << "the saved backup differs from the page's";
    EXPECT_EQ(saved[1], "END");
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(data_dir() / "backups"))
        ++files;
    EXPECT_EQ(files, 2u) << "a temporary file was left behind";
}

TEST_F(LargeMessageE2e, LongAndShortTextsArriveInTheOrderPosted) {
    auto shell = start(pages.url("large.html") + "?interleave");
    ASSERT_TRUE(wait_until([&] { return !backups().empty() && backups().back() == "END"; },
                           std::chrono::minutes(3)));
    std::vector<std::string> expected;
    for (int i = 0; i < 6; ++i) {
        expected.push_back("short " + std::to_string(i));
        expected.push_back("long " + std::to_string(i) + " " +
                           repeat("\u0628", 2 * PIECE + 1000 * static_cast<std::size_t>(i)));
    }
    expected.push_back("END");
    const auto saved = backups();
    ASSERT_EQ(saved.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_TRUE(saved[i] == expected[i]) << "text " << i << " of " << saved.size();
    }
}

// The web process dies while the page is posting one long text after another: the text it
// was in the middle of leaves no file, every file is a whole text, none comes twice or out
// of order, and the page the program loads again goes on posting.
TEST_F(LargeMessageE2e, LongTextCutByAKilledWebProcessLeavesNoFile) {
    auto shell = start(pages.url("large.html") + "?stream");
    ASSERT_TRUE(wait_until([&] { return !landed().runs.empty(); }, std::chrono::minutes(2)));
    ASSERT_TRUE(kill_web_process(shell->pid()));
    // The program loads the page again, which starts a new run.
    ASSERT_TRUE(wait_until([&] { return landed().runs.size() >= 2; }, std::chrono::minutes(2)));
    ASSERT_TRUE(wait_until(
        [&] {
            for (const auto& [run, ns] : landed().runs) {
                if (ns.size() == 20) return true;
            }
            return false;
        },
        std::chrono::minutes(3)));
    const Landed after = landed();
    EXPECT_TRUE(after.other.empty()) << after.other.front();
    std::map<std::string, int> last;
    for (const auto& t : saved_order()) {
        ASSERT_TRUE(t.whole);
        auto [it, fresh] = last.emplace(t.run, t.n);
        if (!fresh) {
            EXPECT_GT(t.n, it->second) << "run " << t.run << " out of order";
            it->second = t.n;
        }
    }
    for (const auto& [run, ns] : after.runs) {
        RecordProperty("run_" + run, std::to_string(ns.size()) + " texts");
    }
}

// The page goes on posting long texts while a navigation to another site is under way. A
// text is posted whole before the page's script goes on, so a navigation cannot cut one in
// the page; but the new document commits in another web process while the old one may still
// be posting, so the program can see the commit between the pieces of a text, and then drops
// it. Either way every file is a whole text, in the order posted, none twice.
TEST_F(LargeMessageE2e, NavigationWhileLongTextsArePostedLeavesOnlyWholeTexts) {
    HttpServer other(TARNO_VESK_TEST_PAGES, "127.0.0.2");
    std::atomic<bool> away{false};
    other.set_handler("/away.html", [&](const HttpRequest&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        away = true;
        HttpResponse page;
        page.body = "<!doctype html><p>away</p>";
        return page;
    });
    auto shell = start(pages.url("large.html") + "?stream&away=" + other.url("away.html"));
    ASSERT_TRUE(wait_until([&] { return away.load(); }, std::chrono::minutes(2)));
    // Nothing posted by the page that went away is still to come once its process is quiet.
    std::size_t count = 0;
    ASSERT_TRUE(wait_until(
        [&] {
            const std::size_t now = backups().size();
            const bool settled = now == count;
            count = now;
            return settled;
        },
        std::chrono::minutes(2), std::chrono::seconds(3)));
    const Landed after = landed();
    EXPECT_TRUE(after.other.empty()) << after.other.front();
    EXPECT_LE(after.runs.size(), 1u);
    int previous = -1;
    for (const auto& t : saved_order()) {
        ASSERT_TRUE(t.whole);
        EXPECT_GT(t.n, previous);
        previous = t.n;
    }
    RecordProperty("texts_saved", std::to_string(count));
}

}  // namespace
}  // namespace tarno_vesk::e2e
