// The one main window and the loop that drives the program.
#pragma once

#include <gtk/gtk.h>

#include <string>

namespace tarno_vesk {

// The application id: the name of the desktop entry and of the icon, the window's Wayland app
// id and its X11 class.
inline constexpr const char* APPLICATION_ID = "com.quillmere.TarnoVesk";
// The program's name as the user knows it, where the desktop or a dialog names the program.
inline constexpr const char* PROGRAM_NAME = "\u062A\u0627\u0631\u0646\u0648 \u0648\u0633\u06A9";

inline constexpr const char* WINDOW_TITLE =
    "\u062A\u0627\u0631\u0646\u0648 \u0648\u0633\u06A9 \u2014 "
    "\u062D\u0633\u0627\u0628\u062F\u0627\u0631\u06CC \u0645\u063A\u0627\u0632\u0647 "
    "\u0648 \u0627\u0646\u0628\u0627\u0631\u062F\u0627\u0631\u06CC";
inline constexpr int WINDOW_WIDTH = 1340;
inline constexpr int WINDOW_HEIGHT = 860;
inline constexpr int WINDOW_MIN_WIDTH = 980;
inline constexpr int WINDOW_MIN_HEIGHT = 660;

struct MainWindow {
    GtkWindow* window = nullptr;  // owned by the application until it is closed
    GtkBox* content = nullptr;    // fills the window and holds the web view
};

// Opens the display, or returns false with the reason in `error`.
bool open_display(std::string& error);

// Escape closes `window`, as it closes any dialog.
void close_on_escape(GtkWidget* window);

// The look of the program's own widgets (its font among them) on `window`, and on the display.
void use_program_style(GtkWindow* window);

// Builds the main window for `app`, not shown yet. Closing it is the one way out: the
// application then has no window left and its loop returns 0.
MainWindow build_main_window(GtkApplication* app);

// Brings `window` to the front and gives it the focus for each later start on the same data
// directory that reaches `listener` (see platform/single_instance.hpp), as long as the window
// exists.
void present_on_later_starts(GtkWindow* window, int listener);

// Lays out `widget` and everything now inside it in `direction`: a GTK 4 widget does not take
// its parent's direction.
void set_direction_throughout(GtkWidget* widget, GtkTextDirection direction);

// Lays out `widget` and everything now inside it right to left, whatever the session's
// language: a GTK 4 widget does not take its parent's direction, so setting it on a dialog or
// menu alone would leave its labels and buttons as they were.
void set_right_to_left(GtkWidget* widget);

}  // namespace tarno_vesk
