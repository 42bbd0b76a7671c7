// A theme chosen for GTK alone, with GTK_THEME ("Adwaita:dark", "HighContrast", ...).
// libadwaita then leaves the widgets' look to that theme and loads only its own named colours,
// light or dark by the desktop's colour scheme, which need not be the theme's: pale words on a
// pale bar, dark on dark. The program makes its colours follow the theme instead.
#pragma once

#include <optional>
#include <string_view>

namespace tarno_vesk {

struct GtkThemeChoice {
    bool dark = false;  // light words on dark ground, as far as the name tells
};

// What GTK_THEME's value chooses; nothing when it is empty (GTK and libadwaita ignore it then).
// By its name, a theme is dark by its variant after ':' ("dark"), by a name ending in "dark"
// ("Adwaita-dark", "Arc-Dark") or by being the inverse high-contrast theme. The name only
// tells what was asked for: GTK 4.8 knows no "HighContrastInverse" and draws its light theme
// instead, so the theme's own colours, where it names them, decide (light_on_dark).
std::optional<GtkThemeChoice> gtk_theme_choice(std::string_view value);

// A colour in sRGB, each part from 0 to 1.
struct Colour {
    double red = 0;
    double green = 0;
    double blue = 0;
};

// Whether `words` on `ground` are light words on a dark ground: the ground's relative
// luminance (WCAG's) below the words'.
bool light_on_dark(Colour ground, Colour words);

}  // namespace tarno_vesk
