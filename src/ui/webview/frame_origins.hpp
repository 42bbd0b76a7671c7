// The origins of the frames inside the page's document, as the program's own script in each
// frame reports them. The engine does not tell which frame raised a dialog, a file chooser or a
// permission request: a permission question names the page's site only while no frame of
// another origin is in it, and a dialog or a chooser names every other site the page holds.
#pragma once

#include <webkit/webkit.h>

#include <set>
#include <string>

#include "page/asking_sites.hpp"

namespace tarno_vesk {

struct Page;

struct FrameOrigins {
    std::set<std::string> others;  // of frames whose origin is not the top document's, or opaque
};

bool attach_frame_origins(Page& page, WebKitUserContentManager* content);

// A new document is in the top frame: its frames are yet to report.
void frame_origins_document_changed(Page& page);

// Whether a frame of another origin than the top document's (or of an opaque one) is in the
// page: anything the engine does not attribute to a frame may then come from it.
bool has_frames_of_other_origins(const Page& page);

// The origin that asked, where it can be known: the top document's while every frame in it is
// of that origin, else empty.
std::string asking_origin(const Page& page);

// The sites that may have asked: the application alone, or the others the page holds.
AskingSites asking_sites_of(const Page& page);

}  // namespace tarno_vesk
