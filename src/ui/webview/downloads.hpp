// Downloads of the window's pages: saved into the user's download folder under a name that
// takes no existing file's place, shown in the window while they run and once they end, and
// listed for as long as the program runs. Left to itself, WebKitGTK writes straight to the
// suggested name, fails on a name that is taken and then deletes the file that was there, and
// tells the user nothing; everything here goes beyond what the engine does.
//
// Downloads belong to the program, not to one page: they go on when the page that started them
// has gone.
#pragma once

#include <webkit/webkit.h>

#include <functional>
#include <string>
#include <vector>

namespace tarno_vesk {

struct Page;
class FileWork;

struct SavedDownload {
    std::string name;  // as saved
    std::string path;
    std::string folder;
};

struct Downloads {
    std::function<Page*()> page_shown;  // where to tell of them; null while there is none
    std::vector<SavedDownload> saved;   // oldest first
    FileWork* file_work = nullptr;      // where the download folder is looked at and written
};

// Takes up every download `session` starts (attachments, <a download>, blob: and data:
// addresses, the context menu's download entries).
void attach_downloads(Downloads& downloads, WebKitNetworkSession* session);

// The desktop's handler for a saved file; the file selected in its folder by the file manager,
// or the folder opened. What cannot be done is said on the page shown of `downloads`, with
// what can be done instead.
void open_downloaded_file(const Downloads& downloads, const std::string& path,
                          const std::string& folder);
void show_downloaded_file_in_folder(const Downloads& downloads, const std::string& path,
                                    const std::string& folder);

}  // namespace tarno_vesk
