#include "settings/print_choices.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tarno_vesk {
namespace {

const std::string GTK_CHOICES =
    "[Print Settings]\nprinter=Counter\nn-copies=2\n\n[Page Setup]\nPPDName=A4\n";
const std::string ROLL_CHOICES = "[Print Settings]\nprinter=Receipts\n";

TEST(PrintChoices, TheProgramsOwnChoiceIsSetAndKeptBesideGtks) {
    EXPECT_FALSE(prints_without_dialog(""));
    EXPECT_FALSE(prints_without_dialog("not a key file ["));

    std::string kept = with_print_without_dialog(GTK_CHOICES, true);
    EXPECT_TRUE(prints_without_dialog(kept));
    EXPECT_NE(kept.find("printer=Counter"), std::string::npos) << kept;
    EXPECT_FALSE(prints_without_dialog(with_print_without_dialog(kept, false)));
    // What cannot be read starts afresh rather than keeping the choice from being made.
    EXPECT_TRUE(prints_without_dialog(with_print_without_dialog("garbage [", true)));
}

TEST(PrintChoices, AJobKeepsItsChoicesWithTheProgramsOwnAndThePaperChosenBefore) {
    const std::string kept = with_print_without_dialog(GTK_CHOICES, true);

    // A job on a printer's paper: its choices, and the program's own choice stays.
    std::string after = with_job_choices(kept, ROLL_CHOICES, false);
    EXPECT_NE(after.find("printer=Receipts"), std::string::npos) << after;
    EXPECT_EQ(after.find("printer=Counter"), std::string::npos) << after;
    EXPECT_EQ(after.find(PAGE_SETUP_GROUP), std::string::npos) << after;
    EXPECT_TRUE(prints_without_dialog(after));

    // A job on the page's own paper keeps the page set-up chosen before for the next page.
    after = with_job_choices(kept, ROLL_CHOICES, true);
    EXPECT_NE(after.find("PPDName=A4"), std::string::npos) << after;
    EXPECT_TRUE(prints_without_dialog(after));

    // Choices that cannot be read change nothing.
    EXPECT_EQ(with_job_choices(kept, "[broken", false), kept);
}

}  // namespace
}  // namespace tarno_vesk
