#include "shell/print_rules.hpp"

#include <gtest/gtest.h>

#include <set>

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
