#include "shell/print_rules.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <set>

#include <vector>
#include "platform/files.hpp"
#include "support/temp_dir.hpp"

namespace tarno_vesk {
namespace {

TEST(PrintFileName, IsTheFirstFreeNameInTheFolder) {
    std::set<std::string> taken;
    auto is_taken = [&](const std::string& path) { return taken.count(path) > 0; };
    EXPECT_EQ(free_file_path("/d", PRINT_FILE_NAME, is_taken), "/d/رسید.pdf");
    taken = {"/d/رسید.pdf"};
    EXPECT_EQ(free_file_path("/d", PRINT_FILE_NAME, is_taken), "/d/رسید (1).pdf");
    taken = {"/d/رسید.pdf", "/d/رسید (1).pdf", "/d/رسید (3).pdf"};
    EXPECT_EQ(free_file_path("/d/", PRINT_FILE_NAME, is_taken), "/d/رسید (2).pdf");
    // A name taken elsewhere, or one that only looks alike, is no obstacle.
    taken = {"/e/رسید.pdf", "/d/رسید.PDF"};
    EXPECT_EQ(free_file_path("/d", PRINT_FILE_NAME, is_taken), "/d/رسید.pdf");
    // Past the last number there is no name, rather than the last one again.
    EXPECT_EQ(free_file_path("/d", PRINT_FILE_NAME, [](const std::string&) { return true; }),
              std::nullopt);
}

// What a job printed reaches the user as a new file beside what is there, the job's own file
// goes, and a job that printed to a printer (no file) leaves nothing.
TEST(PrintedFile, IsHandedToANewFileOfTheUsers) {
    test::TempDir dir;
    const std::string jobs = dir.join("jobs");
    ::mkdir(jobs.c_str(), 0700);
    const std::string job = jobs + "/job-1.pdf";
    auto none = deliver_printed_file(job, dir.join("out"), PRINT_FILE_NAME, true);
    EXPECT_FALSE(none.to_file);
    EXPECT_FALSE(test::exists(dir.join("out")));

    // The download folder, missing, is made; a receipt there already is kept.
    for (const char* expected : {"رسید.pdf", "رسید (1).pdf"}) {
        test::write_file(job, "%PDF receipt");
        auto printed = deliver_printed_file(job, dir.join("out"), PRINT_FILE_NAME, true);
        EXPECT_TRUE(printed.to_file);
        EXPECT_EQ(printed.error, 0);
        EXPECT_EQ(printed.path, dir.join("out") + "/" + expected);
        EXPECT_EQ(test::read_file(printed.path), "%PDF receipt");
        EXPECT_FALSE(test::exists(job));
    }
    // A folder that is not there and is not to be made: said, and the job's file still goes.
    test::write_file(job, "%PDF receipt");
    auto missing = deliver_printed_file(job, dir.join("gone"), PRINT_FILE_NAME, false);
    EXPECT_TRUE(missing.to_file);
    EXPECT_TRUE(missing.path.empty());
    EXPECT_EQ(missing.error, ENOENT);
    EXPECT_FALSE(test::exists(job));
}

using std::chrono::milliseconds;
using std::chrono::seconds;

// Moments on a clock of the test's own.
PrintMoment at(milliseconds time) {
    return std::chrono::duration_cast<PrintMoment>(time);
}

// Ten prints within any minute are a page's; the eleventh needs the dialog, and the count
// forgets requests older than a minute.
TEST(PrintPace, MoreThanTenPrintsAMinuteNeedTheDialog) {
    struct Case {
        const char* what;
        std::vector<milliseconds> asked;
        bool last_needs_dialog;
    };
    std::vector<milliseconds> loop;  // every 400 ms
    for (int i = 0; i < 11; ++i)
        loop.push_back(milliseconds(400 * i));
    std::vector<milliseconds> spread;  // one every 6 s: the eleventh is a minute after the first
    for (int i = 0; i < 11; ++i)
        spread.push_back(milliseconds(6000 * i));
    std::vector<milliseconds> tenth_of_a_loop(loop.begin(), loop.end() - 1);
    const Case cases[] = {
        {"ten in four seconds", tenth_of_a_loop, false},
        {"eleven in four seconds", loop, true},
        {"eleven over a minute", spread, false},
    };
    for (const Case& c : cases) {
        PrintPace pace;
        bool needs_dialog = false;
        for (milliseconds time : c.asked)
            needs_dialog = count_page_print(pace, at(time));
        EXPECT_EQ(needs_dialog, c.last_needs_dialog) << c.what;
    }
    // A page held back goes on needing the dialog while it keeps asking.
    PrintPace pace;
    for (int i = 0; i < 11; ++i)
        count_page_print(pace, at(milliseconds(100 * i)));
    EXPECT_TRUE(count_page_print(pace, at(seconds(30))));
    EXPECT_FALSE(count_page_print(pace, at(seconds(100))));
}

// Two cancels in a row close together hold the page's dialogs until the user acts on the page;
// a print between them, or a long pause, does not.
TEST(PrintPace, TwoQuickCancelsHoldTheDialogsUntilTheUserActs) {
    struct Answer {
        bool printed;
        milliseconds at;
    };
    struct Case {
        const char* what;
        std::vector<Answer> answers;
        bool held;
    };
    const Case cases[] = {
        {"one cancel", {{false, seconds(1)}}, false},
        {"two cancels at once", {{false, seconds(1)}, {false, milliseconds(1200)}}, true},
        {"two cancels ten seconds apart", {{false, seconds(1)}, {false, seconds(11)}}, true},
        {"two cancels a minute apart", {{false, seconds(1)}, {false, seconds(61)}}, false},
        {"a print between", {{false, seconds(1)}, {true, seconds(2)}, {false, seconds(3)}}, false},
    };
    for (const Case& c : cases) {
        PrintPace pace;
        for (const Answer& answer : c.answers)
            print_dialog_answered(pace, answer.printed, at(answer.at));
        EXPECT_EQ(pace.dialogs_held, c.held) << c.what;
        user_acted_on_page(pace);
        EXPECT_FALSE(pace.dialogs_held) << c.what;
        // After the user's act it takes two cancels again.
        print_dialog_answered(pace, false, at(seconds(100)));
        EXPECT_FALSE(pace.dialogs_held) << c.what;
    }
}

TEST(PageSize, ReadsWhatAPageAsksFor) {
    struct Case {
        const char* value;
        std::optional<PaperSize> size;
    } cases[] = {
        {"80mm auto", PaperSize{80, std::nullopt}},
        {" 80MM   AUTO ", PaperSize{80, std::nullopt}},
        {"58mm 200mm", PaperSize{58, 200}},
        {"8cm", PaperSize{80, 80}},
        {"3.15in 4in", PaperSize{80.01, 101.6}},
        {"96px 72pt", PaperSize{25.4, 25.4}},
        {"A4", PaperSize{210, 297}},
        {"a5 landscape", PaperSize{210, 148}},
        {"landscape letter", PaperSize{279.4, 215.9}},
        {"A4 portrait", PaperSize{210, 297}},
        {"auto", std::nullopt},
        {"landscape", std::nullopt},
        {"", std::nullopt},
        {"0mm", std::nullopt},
        {"-80mm", std::nullopt},
        {"80", std::nullopt},
        {"80mm 80mm 80mm", std::nullopt},
        {"A4 A5", std::nullopt},
        {"A4 landscape portrait", std::nullopt},
        {"auto 80mm", std::nullopt},
        {"80mm wide", std::nullopt},
        {"80em", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        auto size = parse_page_size(c.value);
        ASSERT_EQ(size.has_value(), c.size.has_value());
        if (!size) continue;
        EXPECT_NEAR(size->width, c.size->width, 0.01);
        ASSERT_EQ(size->height.has_value(), c.size->height.has_value());
        if (size->height) {
            EXPECT_NEAR(*size->height, *c.size->height, 0.01);
        }
    }
}

TEST(PageSize, IsFoundInTheStyleSheets) {
    EXPECT_EQ(page_size_of_style("@page { size: 80mm auto; margin: 0 }"),
              (PaperSize{80, std::nullopt}));
    EXPECT_EQ(page_size_of_style("body{color:red}\n@media print{@page{margin:2mm;size:A5}}"),
              (PaperSize{148, 210}));
    // The last valid one counts; invalid ones, comments and other rules' `size` do not.
    EXPECT_EQ(page_size_of_style("@page{size:A4}@page :first{size:58mm auto}@page{size:bad}"),
              (PaperSize{58, std::nullopt}));
    EXPECT_EQ(page_size_of_style("@page{size:A4 !important;font-size:9px}"), (PaperSize{210, 297}));
    EXPECT_EQ(page_size_of_style("/* @page { size: 80mm auto } */ p { size: 80mm }"), std::nullopt);
    EXPECT_EQ(page_size_of_style("@page { size: 80mm auto"), (PaperSize{80, std::nullopt}));
    EXPECT_EQ(page_size_of_style(""), std::nullopt);
    EXPECT_EQ(page_size_of_style("@page"), std::nullopt);
}

}  // namespace
}  // namespace tarno_vesk
