/*
 * Checks that outcome_report turns each part of a CommandOutcome into its own line, in the order
 * backup, unreadable settings, settings failure, with the path involved and the errno text; an
 * empty outcome gives no lines.
 */
#include "bridge/outcome_report.hpp"

#include <gtest/gtest.h>

#include <cerrno>

namespace tarno_vesk {
namespace {

// Builds a settings notice for the data directory "/d"; the report names the settings file from
// it, as "/d/config.json" in the expected lines.
SettingsNotice settings(SettingsChange change, bool failed, int error, std::string kept_as) {
    ConfigUpdate update;
    update.failed = failed;
    update.error = error;
    update.unreadable_kept_as = std::move(kept_as);
    return {change, std::move(update), "/d"};
}

// Every outcome the window may be told of has its lines, with the file and the reason; an
// outcome with nothing to tell has none.
TEST(OutcomeReport, TellsEveryOutcomeWithItsFileAndReason) {
    struct Case {
        CommandOutcome outcome;
        std::vector<std::string> lines;
    };
    // Error 0 has no errno text, so the report falls back to "unknown error"; an empty kept_as
    // adds no line about unreadable settings.
    const Case cases[] = {
        {{}, {}},
        {{SavedBackup{"/d/backups/b.json", "20250101-093000", "/d", {}, {}}, std::nullopt,
          std::nullopt},
         {"backup saved: /d/backups/b.json"}},
        {{std::nullopt, BackupFailure{platform::WriteProblem::other, ENOTDIR, "/d/backups", {}},
          std::nullopt},
         {"backup not saved in /d/backups: Not a directory"}},
        {{std::nullopt, BackupFailure{platform::WriteProblem::other, 0, "/d/backups", {}},
          std::nullopt},
         {"backup not saved in /d/backups: unknown error"}},
        {{SavedBackup{"/d/backups/b.json", "20250101-093000", "/d", {}, {}}, std::nullopt,
          settings(SettingsChange::backup_list, true, ENOSPC, "/d/config.json.unreadable-x")},
         {"backup saved: /d/backups/b.json",
          "settings file could not be read and was kept as /d/config.json.unreadable-x",
          "backups list not saved in /d/config.json: No space left on device"}},
        {{std::nullopt, std::nullopt, settings(SettingsChange::server_address, true, EACCES, "")},
         {"server address not saved in /d/config.json: Permission denied"}},
    };
    for (const Case& c : cases) {
        // The trace names a failing case by its expected lines.
        SCOPED_TRACE(testing::PrintToString(c.lines));
        EXPECT_EQ(outcome_report(c.outcome), c.lines);
    }
}

}  // namespace
}  // namespace tarno_vesk
