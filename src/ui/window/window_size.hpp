// The window's size: the one it was left at last time, restored at the next start, always
// within the work area of the screen it is on (the screen less its panels).
#pragma once

#include <gtk/gtk.h>

#include <string>

#include "window/main_window.hpp"

namespace tarno_vesk {

class FileWork;

// Sizes `main` (not shown yet) as it was left last time, or at its first size, fitted to the
// screen; keeps its smallest size inside the work area of whichever screen it is on; and keeps
// its size and maximised state in `folder` each time it is closed, written by `work`.
void remember_window_size(MainWindow& main, const std::string& folder, FileWork& work);

}  // namespace tarno_vesk
