// Xlib helpers to find, inspect and drive the program's window the way a user or a
// window manager would.
#include <sys/wait.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <stdexcept>

#include "e2e/support/e2e_support.hpp"

namespace tarno_vesk::e2e {
namespace {

// Public functions take XWindow and XKeySym and pass them straight to Xlib, so this check turns
// any mismatch between the header's types and Xlib's into a compile error.
static_assert(std::is_same_v<XWindow, Window> && std::is_same_v<XKeySym, KeySym>,
              "the header's X types must match Xlib's");

// Xlib's default handler exits the process on the first BadWindow, which happens
// routinely when a window disappears between listing and inspecting it.
int log_x_error(Display* display, XErrorEvent* event) {
    // The buffer starts zeroed, so it still reads as a terminated string if no text is written
    // into it.
    char text[256] = {};
    XGetErrorText(display, event->error_code, text, sizeof text);
    std::fprintf(stderr, "[e2e] X error ignored: %s (request %d, resource 0x%lx)\n", text,
                 static_cast<int>(event->request_code), event->resourceid);
    // Returning instead of exiting lets the failed request show up in its caller's own result,
    // such as XGetWindowAttributes returning 0, which the helpers below check.
    return 0;
}

// Lets unique_ptr release Xlib-allocated buffers with XFree; the null check allows wrapping
// pointers that Xlib left unset.
struct XFreeDeleter {
    void operator()(void* p) const {
        if (p != nullptr) XFree(p);
    }
};

// One property as XGetWindowProperty reports it: actual type, bits per item (8, 16 or 32), item
// count, and the Xlib buffer, freed when the Property is destroyed.
struct Property {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    std::unique_ptr<unsigned char, XFreeDeleter> data;
};

// Asks for up to 1 << 20 units of 32 bits each and leaves the property in place (delete is False);
// an optional type narrows the request.
std::optional<Property> read_property(Display* display, Window window, Atom name,
                                      Atom type = AnyPropertyType) {
    Property p;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    int rc = XGetWindowProperty(display, window, name, 0, 1 << 20, False, type, &p.type, &p.format,
                                &p.count, &remaining, &data);
    // Ownership is taken before any check, so the buffer is freed on every return path, including
    // the failing ones.
    p.data.reset(data);
    // An actual type of 0 (None) means the window has no such property.
    if (rc != Success || p.type == 0 || p.data == nullptr) return std::nullopt;
    return p;
}

// Reads the first item of a 32-bit property, such as a PID or a window id; nullopt if the property
// is absent, has another format or is empty.
std::optional<unsigned long> read_cardinal(Display* display, Window window, Atom name, Atom type) {
    auto p = read_property(display, window, name, type);
    if (!p || p->format != 32 || p->count < 1) return std::nullopt;
    // Format-32 data arrives as an array of long, whatever the platform's width.
    return static_cast<unsigned long>(reinterpret_cast<long*>(p->data.get())[0]);
}

// With only_if_exists False the server creates the atom if it is new, so a lookup works even
// before any client has set that property.
Atom atom(Display* display, const char* name) {
    return XInternAtom(display, name, False);
}

// Depth-first walk from the root with an explicit stack; returns every descendant, mapped or not,
// but not the root itself.
std::vector<Window> all_windows(Display* display) {
    std::vector<Window> result;
    std::vector<Window> pending{DefaultRootWindow(display)};
    while (!pending.empty()) {
        Window w = pending.back();
        pending.pop_back();
        Window root = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        // A window destroyed since it was listed makes XQueryTree fail; its subtree is skipped and
        // the error is only logged.
        if (XQueryTree(display, w, &root, &parent, &children, &count) == 0) continue;
        // Taken over right after the call, so the child array is freed even if push_back throws.
        std::unique_ptr<Window, XFreeDeleter> owned(children);
        for (unsigned int i = 0; i < count; ++i) {
            result.push_back(children[i]);
            pending.push_back(children[i]);
        }
    }
    return result;
}

// The largest viewable window that matches, polled until `timeout`.
std::optional<Window> find_window(Display* display, const std::function<bool(Window)>& matches,
                                  std::chrono::milliseconds timeout) {
    install_x_error_handler();
    std::optional<Window> found;
    wait_until(
        [&] {
            // Reset on each poll; found is set only in a pass that also ends the wait, so the
            // result always comes from a single listing.
            long best_area = -1;
            for (Window w : all_windows(display)) {
                if (!matches(w)) continue;
                XWindowAttributes attrs;
                if (XGetWindowAttributes(display, w, &attrs) == 0) continue;
                if (attrs.map_state != IsViewable) continue;
                // Computed in long; of a 1×1 match and a 320×200 match (area 64000) the larger
                // wins, and with strict > the first of equal areas is kept.
                long area = static_cast<long>(attrs.width) * attrs.height;
                if (area > best_area) {
                    best_area = area;
                    found = w;
                }
            }
            return found.has_value();
        },
        timeout, std::chrono::milliseconds(50));
    return found;
}

// Follows parent links upward from candidate; stops at the root, on a failed query, or after 64
// levels, which bounds the loop.
bool is_same_or_descendant(Display* display, Window candidate, Window ancestor) {
    Window w = candidate;
    for (int depth = 0; depth < 64 && w != 0; ++depth) {
        if (w == ancestor) return true;
        Window root = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(display, w, &root, &parent, &children, &count) == 0) return false;
        std::unique_ptr<Window, XFreeDeleter> owned(children);
        // Reaching the root without meeting ancestor means candidate lies in another branch.
        if (w == root) return false;
        w = parent;
    }
    return false;
}

// The X focus may rest on a child of the window, so any descendant counts; None and PointerRoot
// name no window and count as unfocused.
bool has_focus(Display* display, Window window) {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    if (focus == None || focus == PointerRoot) return false;
    return is_same_or_descendant(display, focus, window);
}

void request_focus(Display* display, Window window) {
    // With a window manager the request goes through it as an EWMH active-window message; without
    // one the window is raised and focused directly.
    if (window_manager_running(display)) {
        // Source 2 ("pager") is honoured by window managers with focus-stealing rules.
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = atom(display, "_NET_ACTIVE_WINDOW");
        event.xclient.format = 32;
        event.xclient.data.l[0] = 2;
        // l[1] is the timestamp and l[2] the requester's currently active window, zero meaning
        // none.
        event.xclient.data.l[1] = CurrentTime;
        event.xclient.data.l[2] = 0;
        // Sent to the root with these masks so that the window manager, which listens for
        // substructure redirects there, receives it.
        XSendEvent(display, DefaultRootWindow(display), False,
                   SubstructureRedirectMask | SubstructureNotifyMask, &event);
    } else {
        XRaiseWindow(display, window);
        // RevertToParent hands focus to the parent if this window later becomes unviewable.
        XSetInputFocus(display, window, RevertToParent, CurrentTime);
    }
    // Flushed so the requests leave now; callers poll for the outcome instead of waiting on a
    // reply.
    XFlush(display);
}

}  // namespace

// call_once makes repeated calls cost nothing, so every helper can call it first; the handler
// covers every Display connection in the process.
void install_x_error_handler() {
    static std::once_flag once;
    std::call_once(once, [] { XSetErrorHandler(log_x_error); });
}

X11Display::X11Display(const std::string& name) {
    install_x_error_handler();
    display_ = XOpenDisplay(name.c_str());
    // A failed open throws, so an existing X11Display always holds a connection.
    if (display_ == nullptr) throw std::runtime_error("cannot open X display " + name);
}

X11Display::~X11Display() {
    if (display_ != nullptr) XCloseDisplay(display_);
}

// _NET_WM_PID is set by the client itself, so windows that do not set it never match.
std::optional<XWindow> find_window_by_pid(XDisplay* display, pid_t pid,
                                          std::chrono::milliseconds timeout) {
    const Atom pid_atom = atom(display, "_NET_WM_PID");
    return find_window(
        display,
        [&](Window w) {
            auto value = read_cardinal(display, w, pid_atom, XA_CARDINAL);
            return value && static_cast<pid_t>(*value) == pid;
        },
        timeout);
}

// Either part of WM_CLASS may match: "foo" finds a window with ("foo", "Foo") and one with ("x",
// "foo"); both strings are freed on every path.
std::optional<XWindow> find_window_by_class(XDisplay* display, const std::string& wm_class,
                                            std::chrono::milliseconds timeout) {
    return find_window(
        display,
        [&](Window w) {
            XClassHint hint{};
            if (XGetClassHint(display, w, &hint) == 0) return false;
            std::unique_ptr<char, XFreeDeleter> name(hint.res_name);
            std::unique_ptr<char, XFreeDeleter> cls(hint.res_class);
            return (name && wm_class == name.get()) || (cls && wm_class == cls.get());
        },
        timeout);
}

std::optional<XWindow> find_window_by_title(XDisplay* display, const std::string& title,
                                            std::chrono::milliseconds timeout) {
    return find_window(
        display, [&](Window w) { return window_title(display, w) == title; }, timeout);
}

std::string window_title(XDisplay* display, XWindow window) {
    install_x_error_handler();
    // _NET_WM_NAME is tried before WM_NAME; only 8-bit data is accepted, and the bytes are
    // returned without encoding conversion.
    for (const char* name : {"_NET_WM_NAME", "WM_NAME"}) {
        auto p = read_property(display, window, atom(display, name));
        if (p && p->format == 8) {
            // count is the number of 8-bit items, that is, bytes, so the string is sized exactly
            // and needs no terminator.
            return std::string(reinterpret_cast<const char*>(p->data.get()), p->count);
        }
    }
    return {};
}

std::optional<WindowSize> window_size(XDisplay* display, XWindow window) {
    install_x_error_handler();
    XWindowAttributes attrs;
    // The size is the window's inside, without its border or any frame a window manager adds.
    if (XGetWindowAttributes(display, window, &attrs) == 0) return std::nullopt;
    return WindowSize{attrs.width, attrs.height};
}

// Reads WM_NORMAL_HINTS; nullopt if they are absent or lack PMinSize, so "no minimum" stays
// distinct from a 0×0 minimum.
std::optional<WindowSize> window_min_size(XDisplay* display, XWindow window) {
    install_x_error_handler();
    XSizeHints hints{};
    long supplied = 0;
    if (XGetWMNormalHints(display, window, &hints, &supplied) == 0) return std::nullopt;
    if ((hints.flags & PMinSize) == 0) return std::nullopt;
    return WindowSize{hints.min_width, hints.min_height};
}

bool window_viewable(XDisplay* display, XWindow window) {
    install_x_error_handler();
    XWindowAttributes attrs;
    if (XGetWindowAttributes(display, window, &attrs) == 0) return false;
    // IsViewable needs the window and all its ancestors mapped; IsUnmapped and IsUnviewable give
    // false.
    return attrs.map_state == IsViewable;
}

// The message a window manager's close button sends: WM_DELETE_WINDOW inside WM_PROTOCOLS, sent
// with an empty mask so that it goes to the client that created the window.
void send_close_request(XDisplay* display, XWindow window) {
    install_x_error_handler();
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = atom(display, "WM_PROTOCOLS");
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(atom(display, "WM_DELETE_WINDOW"));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
}

void resize_window(XDisplay* display, XWindow window, int width, int height) {
    install_x_error_handler();
    // With a window manager running, the size actually applied may differ; window_size reports
    // what the server holds.
    XResizeWindow(display, window, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XFlush(display);
}

bool focus_window(XDisplay* display, XWindow window, std::chrono::milliseconds timeout) {
    install_x_error_handler();
    // Drives re-sends: the focus request is repeated at most once a second, so at 20 ms polls
    // about every fiftieth check.
    auto last_request = std::chrono::steady_clock::now();
    request_focus(display, window);
    return wait_until(
        [&] {
            if (has_focus(display, window)) return true;
            // A request sent while the window was still being mapped can be lost.
            if (std::chrono::steady_clock::now() - last_request > std::chrono::seconds(1)) {
                last_request = std::chrono::steady_clock::now();
                request_focus(display, window);
            }
            return false;
        },
        timeout, std::chrono::milliseconds(20));
}

// The keysym is mapped through the current keyboard mapping; 0 means no key produces it, and false
// is returned without sending anything.
bool send_key(XDisplay* display, XWindow window, XKeySym keysym,
              const std::vector<XKeySym>& modifiers) {
    install_x_error_handler();
    KeyCode key_code = XKeysymToKeycode(display, keysym);
    return key_code != 0 && send_key_code(display, window, key_code, modifiers);
}

bool send_key_code(XDisplay* display, XWindow window, unsigned key_code,
                   const std::vector<XKeySym>& modifiers) {
    install_x_error_handler();
    int event_base = 0;
    int error_base = 0;
    int major = 0;
    int minor = 0;
    // Fake input goes through the XTest extension; without it nothing is sent.
    if (!XTestQueryExtension(display, &event_base, &error_base, &major, &minor)) return false;
    std::vector<KeyCode> mod_codes;
    for (KeySym m : modifiers) {
        KeyCode code = XKeysymToKeycode(display, m);
        // Every modifier is resolved before any key goes down, so one that cannot be mapped fails
        // without leaving keys held.
        if (code == 0) return false;
        mod_codes.push_back(code);
    }
    // XTest key events go to whichever window has focus, not to window, so focus is secured first.
    if (!focus_window(display, window)) return false;

    // Modifiers go down in the given order and come up in reverse: {Control, Shift}+T gives Ctrl
    // down, Shift down, T down, T up, Shift up, Ctrl up.
    for (KeyCode code : mod_codes)
        XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, key_code, True, CurrentTime);
    XTestFakeKeyEvent(display, key_code, False, CurrentTime);
    for (auto it = mod_codes.rbegin(); it != mod_codes.rend(); ++it) {
        XTestFakeKeyEvent(display, *it, False, CurrentTime);
    }
    // Waits until the server has processed the fake events; the target client may not have handled
    // them yet.
    XSync(display, False);
    return true;
}

bool type_text(const std::string& display_name, const std::string& text) {
    TempDir logs("tarno-vesk-type");
    // Runs xdotool on display_name with 40 ms between keystrokes; "--" stops text that starts with
    // '-' from being read as an option.
    Process xdotool({"xdotool", "type", "--delay", "40", "--", text}, {{"DISPLAY", display_name}},
                    logs.path(), "xdotool");
    auto status = xdotool.wait_for_exit();
    // True only for a normal exit with status 0.
    return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
}

// x and y are relative to window and are turned into root coordinates, because screen -1 makes
// XTest move the pointer on the current screen's root.
bool move_pointer(XDisplay* display, XWindow window, int x, int y) {
    install_x_error_handler();
    int root_x = 0, root_y = 0;
    Window child = 0;
    // The pointer cannot be placed over a window that is not viewable, so such a window is
    // refused.
    if (!window_viewable(display, window) ||
        !XTranslateCoordinates(display, window, DefaultRootWindow(display), x, y, &root_x, &root_y,
                               &child)) {
        return false;
    }
    XTestFakeMotionEvent(display, -1, root_x, root_y, CurrentTime);
    XSync(display, False);
    // A moment for the pointer to be noticed where it is.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return true;
}

// Button numbers follow X: 1 left, 2 middle, 3 right. Press and release happen at the same point,
// and nothing is pressed if the pointer move fails.
bool click(XDisplay* display, XWindow window, int x, int y, unsigned button) {
    if (!move_pointer(display, window, x, y)) return false;
    XTestFakeButtonEvent(display, button, True, CurrentTime);
    XTestFakeButtonEvent(display, button, False, CurrentTime);
    XSync(display, False);
    return true;
}

// The EWMH check: the root's _NET_SUPPORTING_WM_CHECK names a window whose own property of that
// name must name that same window.
bool window_manager_running(XDisplay* display) {
    install_x_error_handler();
    const Atom check = atom(display, "_NET_SUPPORTING_WM_CHECK");
    auto child = read_cardinal(display, DefaultRootWindow(display), check, XA_WINDOW);
    if (!child || *child == 0) return false;
    // A stale property from a dead manager points at a window that is gone.
    auto self = read_cardinal(display, static_cast<Window>(*child), check, XA_WINDOW);
    // If the root names 0x400001 and that window also says 0x400001, a manager is running; if the
    // window is gone the read fails, the error is logged and the result is false.
    return self && *self == *child;
}

// _NET_CLIENT_LIST is kept by the window manager, so the list is empty when none is running;
// format-32 ids arrive as long.
std::vector<XWindow> managed_windows(XDisplay* display) {
    install_x_error_handler();
    std::vector<XWindow> result;
    auto p = read_property(display, DefaultRootWindow(display), atom(display, "_NET_CLIENT_LIST"),
                           XA_WINDOW);
    if (!p || p->format != 32) return result;
    const auto* ids = reinterpret_cast<const long*>(p->data.get());
    for (unsigned long i = 0; i < p->count; ++i)
        result.push_back(static_cast<XWindow>(ids[i]));
    return result;
}

// Any viewable managed window other than main counts; if there are several, the last one listed
// wins. Returns nullopt after timeout.
std::optional<XWindow> wait_for_dialog(XDisplay* display, XWindow main,
                                       std::chrono::milliseconds timeout) {
    std::optional<XWindow> dialog;
    wait_until(
        [&] {
            for (XWindow window : managed_windows(display)) {
                if (window != main && window_viewable(display, window)) dialog = window;
            }
            return dialog.has_value();
        },
        timeout);
    return dialog;
}

// Maps a 16×16 probe, waits until it is viewable, then destroys it and waits for it to leave
// _NET_CLIENT_LIST. Without any window manager the probe maps at once and the list is empty, so
// this also returns true.
bool window_manager_maps_windows(XDisplay* display, std::chrono::milliseconds timeout) {
    install_x_error_handler();
    Window probe = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 16, 16, 0, 0, 0);
    auto last_map = std::chrono::steady_clock::now();
    XMapWindow(display, probe);
    XFlush(display);
    bool mapped = wait_until(
        [&] {
            if (window_viewable(display, probe)) return true;
            if (std::chrono::steady_clock::now() - last_map > std::chrono::milliseconds(500)) {
                // The earlier request may have been dropped; a new one is a new chance.
                last_map = std::chrono::steady_clock::now();
                XMapWindow(display, probe);
                XFlush(display);
            }
            return false;
        },
        timeout, std::chrono::milliseconds(20));
    // Destroyed whether or not it was mapped, so the probe never outlives the call; XSync puts the
    // destroy on the server before the list is polled.
    XDestroyWindow(display, probe);
    XSync(display, False);
    if (!mapped) return false;
    return wait_until(
        [&] {
            auto managed = managed_windows(display);
            return std::find(managed.begin(), managed.end(), probe) == managed.end();
        },
        timeout, std::chrono::milliseconds(20));
}

// Unlike find_window_by_class, this returns both parts and substitutes "" for a missing one.
std::optional<WindowClass> window_class(XDisplay* display, XWindow window) {
    install_x_error_handler();
    XClassHint hint{};
    if (XGetClassHint(display, window, &hint) == 0) return std::nullopt;
    std::unique_ptr<char, XFreeDeleter> instance(hint.res_name);
    std::unique_ptr<char, XFreeDeleter> name(hint.res_class);
    return WindowClass{instance ? instance.get() : "", name ? name.get() : ""};
}

// The window manager's active window, which can differ from the X input focus that has_focus
// reads; 0 or an absent property gives nullopt.
std::optional<XWindow> active_window(XDisplay* display) {
    install_x_error_handler();
    auto id = read_cardinal(display, DefaultRootWindow(display),
                            atom(display, "_NET_ACTIVE_WINDOW"), XA_WINDOW);
    if (!id || *id == 0) return std::nullopt;
    return static_cast<XWindow>(*id);
}

// A bare 320×200 top-level at 40,40 with a white background, titled only through _NET_WM_NAME as
// UTF8_STRING and sized in bytes, so find_window_by_title finds it while find_window_by_class does
// not.
PlainWindow::PlainWindow(XDisplay* display, const std::string& title) : display_(display) {
    install_x_error_handler();
    window_ = XCreateSimpleWindow(display, DefaultRootWindow(display), 40, 40, 320, 200, 0, 0,
                                  WhitePixel(display, DefaultScreen(display)));
    XChangeProperty(display, window_, atom(display, "_NET_WM_NAME"), atom(display, "UTF8_STRING"),
                    8, PropModeReplace, reinterpret_cast<const unsigned char*>(title.data()),
                    static_cast<int>(title.size()));
    XMapWindow(display, window_);
    // Synced so the window exists on the server on return; under a window manager it may become
    // viewable only later.
    XSync(display, False);
}

PlainWindow::~PlainWindow() {
    XDestroyWindow(display_, window_);
    // Synced so the window is gone on the server before the destructor returns.
    XSync(display_, False);
}

// Announces a compositing EWMH manager to clients: a check window, _NET_SUPPORTED and ownership of
// the _NET_WM_CM_S selection, all over its own connection.
CompositingManagerStub::CompositingManagerStub(const std::string& display_name)
    : connection_(display_name) {
    Display* display = connection_.get();
    const Window root = DefaultRootWindow(display);
    // The window a window manager names as itself; never mapped.
    check_window_ = XCreateSimpleWindow(display, root, -10, -10, 1, 1, 0, 0, 0);
    const Atom check = atom(display, "_NET_SUPPORTING_WM_CHECK");
    // Root and check window both name check_window_, the pair that window_manager_running accepts.
    for (Window on : {root, check_window_}) {
        XChangeProperty(display, on, check, XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&check_window_), 1);
    }
    const Atom supported[] = {atom(display, "_GTK_FRAME_EXTENTS"),
                              atom(display, "_NET_SUPPORTING_WM_CHECK")};
    // Replaces any _NET_SUPPORTED list already on the root with exactly these two atoms.
    XChangeProperty(display, root, atom(display, "_NET_SUPPORTED"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(supported), 2);
    // On screen 0 this is "_NET_WM_CM_S0", the selection whose owner marks a running compositing
    // manager.
    const std::string selection = "_NET_WM_CM_S" + std::to_string(DefaultScreen(display));
    XSetSelectionOwner(display, atom(display, selection.c_str()), check_window_, CurrentTime);
    XSync(display, False);
}

CompositingManagerStub::~CompositingManagerStub() {
    Display* display = connection_.get();
    const Window root = DefaultRootWindow(display);
    XDeleteProperty(display, root, atom(display, "_NET_SUPPORTING_WM_CHECK"));
    XDeleteProperty(display, root, atom(display, "_NET_SUPPORTED"));
    // Destroying the owner window also ends its ownership of the selection.
    XDestroyWindow(display, check_window_);
    XSync(display, False);
}

// Tries ImageMagick's import on the root window first, then an xwd dump converted by convert; each
// tool must be on PATH and gets 30 s. Any exception gives false.
bool screenshot(const std::string& display_name, const std::filesystem::path& out_png) {
    try {
        TempDir work("tarno-vesk-shot");
        const EnvChanges env{{"DISPLAY", display_name}};
        auto produced = [&] {
            std::error_code ec;
            // On error file_size returns the largest uintmax_t, which is above 0, so ec must be
            // checked as well.
            return std::filesystem::file_size(out_png, ec) > 0 && !ec;
        };
        auto run = [&](std::vector<std::string> argv) {
            // A tool not on PATH gives false without starting a process, so the chain moves on to
            // the fallback.
            if (!find_in_path(argv[0])) return false;
            Process p(std::move(argv), env, work.path());
            auto status = p.wait_for_exit(std::chrono::seconds(30));
            return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
        };
        if (run({"import", "-display", display_name, "-window", "root", out_png.string()}) &&
            produced()) {
            return true;
        }
        const auto xwd_file = work.path() / "screen.xwd";
        return run({"xwd", "-root", "-silent", "-display", display_name, "-out",
                    xwd_file.string()}) &&
               run({"convert", "xwd:" + xwd_file.string(), "png:" + out_png.string()}) &&
               produced();
    } catch (...) {
        return false;
    }
}

}  // namespace tarno_vesk::e2e
