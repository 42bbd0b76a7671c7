// The failure page tries its address again by itself, so that the application comes back
// without a click once its server answers: at once when the desktop says the network is back,
// otherwise after pauses that grow (2, 4, 8, ... up to 60 seconds), with a quiet line on the
// page that says when the next try is. A try is a request of the program's own, one at a time,
// never a load in the page (which would put the engine's own page in place of ours); only once
// the server has answered is the address loaded.
#pragma once

#include <gio/gio.h>
#include <libsoup/soup.h>

#include <string>

#include "glib/gobject_ptr.hpp"
#include "page/failure_case.hpp"

namespace tarno_vesk {

struct Page;

struct FailureRetry {
    bool shown = false;   // the failure page is in place and trying again can help
    std::string address;  // what is tried
    LoadFailure failure = LoadFailure::unreachable;
    FailureCase shown_case = FailureCase::internet;
    unsigned tries = 0;   // that failed since the application was last shown
    gint64 next_try = 0;  // monotonic time of the next try, while waiting for it
    SourceId tick;        // once a second while waiting for the next try
    GObjectPtr<GCancellable> try_under_way;
    GObjectPtr<SoupSession> session;     // made for the first try
    GNetworkMonitor* monitor = nullptr;  // the desktop's, watched from the first failure on
    bool network_available = true;

    FailureRetry() = default;
    FailureRetry(const FailureRetry&) = delete;
    FailureRetry& operator=(const FailureRetry&) = delete;
    ~FailureRetry();  // a try under way is cancelled
};

// Whether the desktop says this computer is on a network; the desktop's network monitor is
// asked from the first failure on, never at start.
bool network_available(Page& page);

// The failure page for `address`, failed with `failure`, is in place.
void failure_retry_start(Page& page, std::string address, LoadFailure failure);

// The plain failure page of another site's address is in place: it is described to screen
// readers as the application's is, and never tried again.
void describe_other_site_failure(Page& page, LoadFailure failure);

// Something else is being loaded: no more tries until a failure page is in place again.
void failure_retry_stop(Page& page);

// A page has been shown: the pauses start again from the shortest.
void failure_retry_page_shown(Page& page);

}  // namespace tarno_vesk
