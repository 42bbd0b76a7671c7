#include "settings/held_settings.hpp"

#include <gtest/gtest.h>

#include <future>
#include <string>

#include "platform/files.hpp"
#include "settings/print_choices.hpp"
#include "shell/file_work.hpp"
#include "support/temp_dir.hpp"

namespace tarno_vesk {
namespace {

using test::TempDir;

std::string kept_text(const TempDir& dir, const char* name) {
    return platform::read_whole_file(platform::path_join(dir.path(), name)).value_or("<none>");
}

TEST(HeldSettings, ReadOnceThenChangedInMemoryAndWrittenBehindInOrder) {
    TempDir dir;
    ASSERT_TRUE(platform::replace_file(platform::path_join(dir.path(), PRINT_SETTINGS_FILE),
                                       "[Print Settings]\nprinter=Old\n"));
    HeldSettings held = load_held_settings(dir.path());
    EXPECT_EQ(held.print_choices, "[Print Settings]\nprinter=Old\n");
    EXPECT_TRUE(held.permissions.records.empty());

    std::promise<void> disk_free;
    {
        FileWork work([] {});
        // The file work is busy (a large backup) while the user changes their choices.
        work.post([gate = disk_free.get_future().share()] { gate.wait(); });
        keep_print_choices(work, held, with_print_without_dialog(held.print_choices, true));
        remember_permission(held.permissions, "http://127.0.0.1:8080", "notifications", true);
        keep_permissions(work, held);
        keep_print_choices(work, held, with_print_without_dialog(held.print_choices, false));
        remember_permission(held.permissions, "http://127.0.0.1:8080", "geolocation", false);
        keep_permissions(work, held);

        // What the program reads now is the latest change, not the file still to be written.
        EXPECT_FALSE(prints_without_dialog(held.print_choices));
        EXPECT_EQ(find_permission(held.permissions, "http://127.0.0.1:8080", "geolocation"), false);
        EXPECT_EQ(kept_text(dir, PRINT_SETTINGS_FILE), "[Print Settings]\nprinter=Old\n");
        EXPECT_EQ(kept_text(dir, PERMISSIONS_FILE), "<none>");
        disk_free.set_value();
    }  // the work ends once all it was given is done

    // Every write landed, the last change last.
    EXPECT_EQ(kept_text(dir, PRINT_SETTINGS_FILE), held.print_choices);
    EXPECT_EQ(load_permissions(dir.path()), held.permissions);
    EXPECT_EQ(load_held_settings(dir.path()).print_choices, held.print_choices);
}

TEST(HeldSettings, WhatCannotBeReadHoldsNothing) {
    TempDir dir;
    ASSERT_TRUE(platform::create_dir_all(platform::path_join(dir.path(), PRINT_SETTINGS_FILE)));
    ASSERT_TRUE(platform::replace_file(platform::path_join(dir.path(), PERMISSIONS_FILE), "{"));
    HeldSettings held = load_held_settings(dir.path());
    EXPECT_EQ(held.print_choices, "");
    EXPECT_TRUE(held.permissions.records.empty());
    EXPECT_EQ(held.folder, dir.path());
}

}  // namespace
}  // namespace tarno_vesk
