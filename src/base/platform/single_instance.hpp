// One running program per data directory.
//
// The first start on a data directory takes an exclusive lock (flock) on a file in the
// directory's browser profile folder and listens on a Unix socket in the abstract namespace
// named after the data directory's device and inode, so the same folder reached through another
// path is the same instance. A later start finds the lock taken, connects, passes on the
// activation token its desktop gave it, so that the running window may take the focus, waits
// for the answer and ends. The kernel drops both the lock and the socket with the process, so
// a program that crashed never keeps the folder taken and nothing is left to clean up.
// Plain POSIX: no GTK or GLib.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "platform/unique_fd.hpp"

namespace tarno_vesk::platform {

// A folder as the disk knows it, whatever path leads to it.
struct FolderId {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FolderId&) const = default;
};
std::optional<FolderId> folder_id(const std::string& path);

// What a later start passes on so that the running window may take the focus: the Wayland
// activation token (XDG_ACTIVATION_TOKEN) and the X11 startup id (DESKTOP_STARTUP_ID) its
// desktop gave it. Either may be empty.
struct Activation {
    std::string activation_token;
    std::string startup_id;
    bool operator==(const Activation&) const = default;
};

// The request as it travels on the socket, and back: nothing for anything malformed. A value
// that cannot travel (a control character, more than MAX_TOKEN_SIZE bytes) goes as empty.
inline constexpr size_t MAX_TOKEN_SIZE = 1024;
std::string encode_activation(const Activation& activation);
std::optional<Activation> decode_activation(std::string_view bytes);

// The name of the socket of the program holding `folder`, in the abstract namespace (it starts
// with '\0'): no file, so nothing is ever left behind.
std::string later_start_socket_name(const FolderId& folder);

// A socket on which later starts on `folder` reach this process, or nothing when its address
// is taken (by a program of another user, as ours holds the lock) or sockets fail. It does not
// block on accept.
UniqueFd listen_for_later_starts(const FolderId& folder);

// Stops answering later starts on `listener`, which stays open: a program that is ending, and
// still writes to its folder, keeps its lock. Later starts then find nobody listening (those
// already waiting are hung up on) and wait for the lock, as for a program that is starting.
void stop_listening(int listener);

// What came of asking the program listening for `folder` to show its window.
enum class HandOver {
    presented,      // it answered: its window is coming to the front
    no_listener,    // nothing listens (yet, or any more)
    gone,           // it hung up without an answer, as a program does that is ending
    foreign_owner,  // a process of another user listens
    no_answer,      // it took the request but did not answer before the deadline
};
HandOver hand_over(const FolderId& folder, const Activation& activation,
                   std::chrono::steady_clock::time_point deadline);

// A later start's request, taken from the listener. The later start waits until it is told
// that the window was presented, or the connection closes.
struct LaterStart {
    UniqueFd connection;
    Activation activation;
};
// The next request, or nothing when none is pending, it comes from another user, or it is
// malformed or incomplete after a second.
std::optional<LaterStart> accept_later_start(int listener);
void confirm_presented(LaterStart& later_start);

// What a start on a data directory is.
enum class StartRole {
    first,        // the program runs; `lock` and `listener` stay open while it does
    handed_over,  // a running program shows its window instead; this start ends
    refused,      // the folder is held by a program that cannot be reached; `error` says why
    ending,       // the folder's program is ending, still writing to it: ask again later
};
struct InstanceClaim {
    StartRole role = StartRole::first;
    UniqueFd lock;
    UniqueFd listener;  // may be empty for a first start (see `error`)
    std::string error;  // for a first start: a warning that later starts will not find it
};

// Takes `data_dir` (an existing folder) for this process, or hands `activation` over to the
// program that has it. `lock_path` is the lock file: created when missing, never removed, its
// content never touched. A program that holds the lock but does not answer yet (it has just
// started) or hangs up (it is ending) is asked again until `patience` has passed. Where the
// lock file cannot be opened at all, the start is a first one without either, with a warning;
// so it is where a program of another user holds the lock or the socket's name, which must
// never keep the user's own program from starting. A program that holds the lock but no longer
// listens is ending (it finishes its saves first, which may take long): once that has lasted
// `ending_patience`, the start is told so (`ending`) rather than refused, and may ask again.
InstanceClaim claim_data_dir(const std::string& data_dir, const std::string& lock_path,
                             const Activation& activation, std::chrono::milliseconds patience,
                             std::chrono::milliseconds ending_patience);

}  // namespace tarno_vesk::platform
