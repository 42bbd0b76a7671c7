// The window of the shop's backups: every backup in the backups folder, the newest first, with
// when it was taken in the Solar Hijri calendar, its size, and a way to show it in its folder.
// Read in the file work and shown as it arrives, so a folder of thousands opens at once.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>

namespace tarno_vesk {

class FileWork;

inline constexpr const char* BACKUPS_WINDOW_TITLE = "نسخه‌های پشتیبان";

struct BackupsWindowConfig {
    std::string data_dir;
    FileWork* file_work = nullptr;  // outlives the window
    // Shows the file `path` selected in its folder `folder`, as the program shows downloads.
    std::function<void(const std::string& path, const std::string& folder)> show_in_folder;
};

void show_backups_window(GtkWindow* parent, const BackupsWindowConfig& config);

}  // namespace tarno_vesk
