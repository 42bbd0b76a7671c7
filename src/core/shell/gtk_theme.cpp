/*
 * Decides from GTK_THEME's value whether a dark theme was asked for, and from two sRGB colours
 * whether they are light words on a dark ground, by comparing their relative luminances.
 */
#include "shell/gtk_theme.hpp"

#include <cmath>

namespace tarno_vesk {

namespace {

// Only ASCII capitals of `text` are lowered, so `end` must be given in lower case: "Arc-Dark" ends
// with "dark".
bool ends_with_ignoring_case(std::string_view text, std::string_view end) {
    if (text.size() < end.size()) return false;
    text.remove_prefix(text.size() - end.size());
    for (size_t i = 0; i < end.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != end[i]) return false;
    }
    return true;
}

double luminance(Colour colour) {
    // Undoes the sRGB curve: a part of 0.5 gives about 0.214, and since the weights sum to 1, mid
    // grey's luminance is that too.
    auto linear = [](double c) {
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(colour.red) + 0.7152 * linear(colour.green) +
           0.0722 * linear(colour.blue);
}

}  // namespace

std::optional<GtkThemeChoice> gtk_theme_choice(std::string_view value) {
    if (value.empty()) return std::nullopt;
    // GTK splits at the last ':', as this does.
    std::string_view name = value;
    std::string_view variant;
    // A value with no ':' is all name, with an empty variant.
    if (auto colon = value.rfind(':'); colon != std::string_view::npos) {
        name = value.substr(0, colon);
        variant = value.substr(colon + 1);
    }
    GtkThemeChoice choice;
    choice.dark =
        variant == "dark" || ends_with_ignoring_case(name, "dark") || name == "HighContrastInverse";
    return choice;
}

bool light_on_dark(Colour ground, Colour words) {
    return luminance(ground) < luminance(words);
}

}  // namespace tarno_vesk
