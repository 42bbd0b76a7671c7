// Which sites may stand behind what a page asks of the window (a dialog, a file to choose), and
// how the window names them. The engine does not say which frame asked: where the page holds
// frames of other sites, any of them may have, and the window names them all.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app_site.hpp"

namespace tarno_vesk {

struct AskingSites {
    std::string page_origin;  // the top document's, empty when it has none of its own
    bool page_is_application = false;
    // Origins of another site than the application's that may have asked: the page's own when
    // it is not the application's, then its frames' in order; empty for one without an origin.
    std::vector<std::string> others;
};

// `frame_origins`: those of the frames whose origin is not the top document's ("null" or empty
// for a frame whose origin is opaque). A frame of the application's own site on another port
// is the application's.
AskingSites asking_sites(const ApplicationSites& sites, std::string_view page_address,
                         std::string_view page_origin, const std::set<std::string>& frame_origins);

// Nobody but the application can have asked.
bool only_application_asks(const AskingSites& asking);

// The other sites for a Persian sentence, each an island read left to right, the first few
// named and the rest counted: "⁦https://a.example⁩، ⁦https://b.example⁩ و ۲ سایت
// دیگر".
std::string other_sites_text(const AskingSites& asking);

// The heading of a page's alert, confirm or prompt where another site may have asked (a page
// of another site, or the application's page holding frames of other sites); empty where only
// the application can have.
std::string other_site_dialog_heading(const AskingSites& asking);

// The title of the chooser a file field opens: which file, and for which other site.
std::string file_chooser_title(const AskingSites& asking, bool many);

}  // namespace tarno_vesk
