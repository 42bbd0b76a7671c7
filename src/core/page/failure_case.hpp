// Why the application could not be loaded, and what a user can do about it: the failure page
// tells apart a computer without any network, the shop's own server (on this computer or on
// its local network), a server on the internet, and an address that can never work.
#pragma once

#include <string_view>

namespace tarno_vesk {

// What went wrong with a load, as the engine reported it.
enum class LoadFailure {
    unreachable,        // no connection could be made
    refused,            // the server's computer refused the connection
    timed_out,          // no document within the time a page is given
    name_not_found,     // the server's name did not resolve
    secure_connection,  // no trusted secure connection
    missing_file,       // a file: page that is not there
    blocked_port,       // a port the engine refuses to connect to
    cannot_show,        // an address or a response the engine cannot show as a page
};

// Where the trouble is, which decides the advice on the page.
enum class FailureCase {
    no_network,         // this computer is on no network at all
    this_computer,      // the shop's server runs on this computer and does not answer
    local_network,      // the shop's server is on the shop's own network and does not answer
    internet,           // a server on the internet does not answer or refuses
    secure_connection,  // the server answers, but not over a connection that can be trusted
    missing_file,       // the page is a file that is not there
    cannot_work,        // the address can never be loaded: trying again is no use
};

// Where a server is, judged by its host alone.
enum class HostPlace {
    this_computer,  // loopback addresses, localhost
    local_network,  // private and link-local addresses; .local, .lan, .home.arpa, .internal
                    // and single-label names, which no internet server has
    internet,
};

// Where the server of `host` (as address_host() gives it) is.
HostPlace host_place(std::string_view host);

// The case of a failed load of `address`. `network_available` is what the desktop says of this
// computer's network.
FailureCase failure_case(std::string_view address, LoadFailure failure, bool network_available);

// Whether trying the address again can help: everything but an address that cannot work.
bool retry_helps(FailureCase failure_case);

}  // namespace tarno_vesk
