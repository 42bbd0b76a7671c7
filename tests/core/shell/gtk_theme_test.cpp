#include "shell/gtk_theme.hpp"

#include <gtest/gtest.h>

namespace tarno_vesk {
namespace {

TEST(GtkThemeChoice, IsDarkByVariantNameOrInverseContrast) {
    struct Case {
        const char* value;
        bool dark;
    };
    const Case cases[] = {
        {"Adwaita", false},
        {"Adwaita:dark", true},
        {"Adwaita:light", false},
        {"Adwaita-dark", true},
        {"Arc-Dark", true},
        {"HighContrast", false},
        {"HighContrast:dark", true},
        {"HighContrastInverse", true},
        // Only the last ':' parts the variant off, as in GTK.
        {"My:Theme:dark", true},
        // A name that merely holds the word is not dark.
        {"Darkness-light", false},
    };
    for (const Case& c : cases) {
        auto choice = gtk_theme_choice(c.value);
        ASSERT_TRUE(choice) << c.value;
        EXPECT_EQ(choice->dark, c.dark) << c.value;
    }
}

TEST(GtkThemeChoice, AnEmptyValueChoosesNothing) {
    EXPECT_FALSE(gtk_theme_choice(""));
}

TEST(LightOnDark, ComparesTheLuminanceOfGroundAndWords) {
    struct Case {
        Colour ground;
        Colour words;
        bool light_on_dark;
    };
    const Case cases[] = {
        {{0, 0, 0}, {1, 1, 1}, true},
        {{1, 1, 1}, {0, 0, 0}, false},
        // GTK's dark theme (#353535 under #eeeeec) and its high-contrast one (#fdfdfc, #272c2e).
        {{0x35 / 255.0, 0x35 / 255.0, 0x35 / 255.0},
         {0xee / 255.0, 0xee / 255.0, 0xec / 255.0},
         true},
        {{0xfd / 255.0, 0xfd / 255.0, 0xfc / 255.0},
         {0x27 / 255.0, 0x2c / 255.0, 0x2e / 255.0},
         false},
        // Lightness is by luminance, where green weighs most: green words on a blue ground.
        {{0, 0, 1}, {0, 1, 0}, true},
        {{0, 1, 0}, {0, 0, 1}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(light_on_dark(c.ground, c.words), c.light_on_dark)
            << c.ground.red << "," << c.ground.green << "," << c.ground.blue;
    }
}

}  // namespace
}  // namespace tarno_vesk
