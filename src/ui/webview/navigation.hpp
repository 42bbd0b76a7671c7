// Where the page goes: the start address, the application's sites, the program's own failure
// page in place of the engine's (also for a load that shows nothing for too long), a plain one
// for another site's address, a page whose web process crashed, and the refusal of new windows.
#pragma once

#include <webkit/webkit.h>

#include <functional>
#include <string>

#include "glib/gobject_ptr.hpp"
#include "page/failure_case.hpp"
#include "shell/app_site.hpp"

namespace tarno_vesk {

struct Page;

struct Navigation {
    std::string address;  // the start address
    // The sites whose pages may command the program; the first document that the start
    // address leads to (after redirects) adds its site once.
    ApplicationSites sites;
    bool first_document_pending = true;

    // A page that crashes its web process again and again is reloaded only so many times.
    int crash_reloads = 0;
    gint64 last_crash_reload = 0;
    std::string crashed_address;  // of the page whose web process ended last

    // A load of a page that has not shown its document in time ends on the failure page.
    SourceId load_deadline;
    bool load_committed = false;
    unsigned load_number = 0;  // of the load under way, counted from the first

    // The failure page is loaded in place of the failed address, so its commit is told from
    // a real page's by these: requested when it is loaded, loading once its load starts.
    bool failure_page_requested = false;
    std::string started_uri;  // of the load under way in the top frame
    bool failure_page_loading = false;
    bool showing_failure_page = false;
    // Whether the failure page requested or shown stands for an address of the application.
    // Another site's failed address gets a plain page of the program's that is tried no more
    // and keeps the other-site bar.
    bool failure_of_application = true;
    std::function<std::string()> forget_stored_address;
    std::string forget_link;     // of the failure page shown, with a fresh secret each time
    std::string failed_address;  // what the failure page shown stands for
    LoadFailure failure = LoadFailure::unreachable;
};

void attach_navigation(Page& page, std::string address,
                       std::function<std::string()> forget_stored_address);

// Loads the start address, as at start.
void load_start_address(Page& page);

// A load event of the top frame. True when a new document of a page is in place (not the
// program's failure page standing in for one).
bool navigation_load_changed(Page& page, WebKitLoadEvent event);

// The page's web process has ended: the page is loaded again, unless it keeps crashing; then
// the program's own page says so.
void navigation_web_process_terminated(Page& page, WebKitWebProcessTerminationReason reason);

// Loads the page again after its web process crashed, as the user asked: it gets as many
// reloads as a page that never crashed.
void reload_crashed_page(Page& page);

// Whether the top frame shows a page of the application, or the program's own failure page for
// one.
bool shows_application_page(const Page& page);

// Goes back in history to the application's last page, or loads the start address when there
// is none.
void return_to_application(Page& page);

}  // namespace tarno_vesk
