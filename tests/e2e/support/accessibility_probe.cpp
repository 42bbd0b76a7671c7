// One look at a program through AT-SPI, in a process of its own: libatspi keeps what it has seen
// of the desktop and learns of programs that come and go only from events, so a test that
// starts programs one after another asks afresh each time. Run with AT_SPI_BUS_ADDRESS set.
//   accessibility_probe PID               the program's objects, one a line, in tree order:
//                                         depth, role, name, showing, enabled, x, y, width,
//                                         height, actions (comma-separated), tab-separated
//   accessibility_probe PID INDEX ACTION NAME
//                                         does ACTION of the object at INDEX of that order,
//                                         if it is still named NAME
#include <atspi/atspi.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Unref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using Ref = std::unique_ptr<T, Unref>;

std::string take_text(gchar* text) {
    std::string out = text != nullptr ? text : "";
    g_free(text);
    for (char& c : out) {
        if (c == '\t' || c == '\n') c = ' ';
    }
    return out;
}

struct Widget {
    int depth = 0;
    std::string role, name;
    bool showing = false, enabled = false;
    std::optional<int> x, y;
    int width = 0, height = 0;
    std::vector<std::string> actions;
};

// The role's name as tests spell it. GTK 4.18 reads a push button's role as "button" where
// GTK 4.8 said "push button"; the role itself is the same.
std::string role_name(AtspiAccessible* object) {
    if (atspi_accessible_get_role(object, nullptr) == ATSPI_ROLE_PUSH_BUTTON) return "push button";
    return take_text(atspi_accessible_get_role_name(object, nullptr));
}

std::string name_of(AtspiAccessible* object, const std::string& role) {
    std::string name = take_text(atspi_accessible_get_name(object, nullptr));
    // A page's text has no name but its text, which is what a screen reader reads of it
    // (WebKitGTK 2.54 shows screen readers the page's content; 2.50 does not).
    if (name.empty() && role == "paragraph") {
        if (Ref<AtspiText> text{atspi_accessible_get_text_iface(object)}) {
            name = take_text(atspi_text_get_text(text.get(), 0, 2000, nullptr));
        }
    }
    // The mark that sets a label's direction has no sound: tests name the words alone.
    constexpr std::string_view RIGHT_TO_LEFT_MARK = "\u200F";
    if (name.starts_with(RIGHT_TO_LEFT_MARK)) name.erase(0, RIGHT_TO_LEFT_MARK.size());
    return name;
}

// Whether `object` answers at all. A part that does not (a web process held by a page's modal
// dialog) is left out, with all it holds, rather than asked about each of its parts in turn.
bool answers(AtspiAccessible* object) {
    GError* error = nullptr;
    atspi_accessible_get_role(object, &error);
    if (error == nullptr) return true;
    g_error_free(error);
    return false;
}

void collect(AtspiAccessible* object, std::vector<Widget>& out, int depth, bool parent_showing) {
    if (depth > 60 || !answers(object)) return;
    Widget widget;
    widget.role = role_name(object);
    widget.name = name_of(object, widget.role);
    Ref<AtspiStateSet> states(atspi_accessible_get_state_set(object));
    const bool visible = states && atspi_state_set_contains(states.get(), ATSPI_STATE_VISIBLE);
    widget.enabled = states && atspi_state_set_contains(states.get(), ATSPI_STATE_SENSITIVE);
    if (Ref<AtspiComponent> component{atspi_accessible_get_component_iface(object)}) {
        if (AtspiRect* box =
                atspi_component_get_extents(component.get(), ATSPI_COORD_TYPE_WINDOW, nullptr)) {
            widget.x = box->x;
            widget.y = box->y;
            widget.width = box->width;
            widget.height = box->height;
            g_free(box);
        }
    }
    if (Ref<AtspiAction> action{atspi_accessible_get_action_iface(object)}) {
        gint count = atspi_action_get_n_actions(action.get(), nullptr);
        for (gint i = 0; i < count; ++i)
            widget.actions.push_back(
                take_text(atspi_action_get_action_name(action.get(), i, nullptr)));
    }
    // GTK 4.8 marks only its windows SHOWING; a widget is on screen when it and everything
    // around it are visible and it takes some room (a closed revealer's child takes none).
    widget.showing = depth == 0 || (parent_showing && visible &&
                                    (!widget.x || (widget.width > 0 && widget.height > 0)));
    widget.depth = depth;
    out.push_back(widget);
    const bool showing = widget.showing;
    // A part that does not answer (a web process held by a page's modal dialog) is left out
    // rather than asked about each of its parts in turn.
    GError* error = nullptr;
    gint children = atspi_accessible_get_child_count(object, &error);
    if (error != nullptr) {
        g_error_free(error);
        return;
    }
    for (gint i = 0; i < children; ++i) {
        Ref<AtspiAccessible> child(atspi_accessible_get_child_at_index(object, i, nullptr));
        if (child) collect(child.get(), out, depth + 1, showing);
    }
}

// The application object of `pid` on the desktop, or nothing.
Ref<AtspiAccessible> find_application(pid_t pid) {
    Ref<AtspiAccessible> desktop(atspi_get_desktop(0));
    gint count = atspi_accessible_get_child_count(desktop.get(), nullptr);
    for (gint i = 0; i < count; ++i) {
        Ref<AtspiAccessible> app(atspi_accessible_get_child_at_index(desktop.get(), i, nullptr));
        if (!app) continue;
        if (static_cast<pid_t>(atspi_accessible_get_process_id(app.get(), nullptr)) == pid) {
            // What the program shows changes under the test: nothing is taken from a cache.
            atspi_accessible_set_cache_mask(app.get(), ATSPI_CACHE_NONE);
            return app;
        }
    }
    return nullptr;
}

// Does `action` on the object at `index` of the tree order collect() walks, if it is still the
// one named `name` (the tree may have changed since it was read).
bool act_at(AtspiAccessible* object, std::size_t& index, const std::string& action,
            const std::string& name, int depth) {
    if (depth > 60 || !answers(object)) return false;  // left out, as collect() leaves it out
    if (index == 0) {
        if (name_of(object, role_name(object)) != name) return false;
        Ref<AtspiAction> actions{atspi_accessible_get_action_iface(object)};
        if (!actions) return false;
        gint count = atspi_action_get_n_actions(actions.get(), nullptr);
        for (gint i = 0; i < count; ++i) {
            if (take_text(atspi_action_get_action_name(actions.get(), i, nullptr)) == action) {
                return atspi_action_do_action(actions.get(), i, nullptr);
            }
        }
        return false;
    }
    --index;
    // The same parts are left out as collect() leaves out.
    GError* error = nullptr;
    gint children = atspi_accessible_get_child_count(object, &error);
    if (error != nullptr) {
        g_error_free(error);
        return false;
    }
    for (gint i = 0; i < children; ++i) {
        Ref<AtspiAccessible> child(atspi_accessible_get_child_at_index(object, i, nullptr));
        if (!child) continue;
        if (act_at(child.get(), index, action, name, depth + 1)) return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 5) {
        std::fprintf(stderr, "usage: %s PID [INDEX ACTION NAME]\n", argv[0]);
        return 2;
    }
    atspi_init();
    // A web process that a page's modal dialog holds answers nothing until the dialog closes;
    // libatspi would wait up to 15 s for each question to a process that started lately. A
    // busy machine still answers within 3 s.
    atspi_set_timeout(3000, 3000);
    const pid_t pid = static_cast<pid_t>(std::atol(argv[1]));
    auto app = find_application(pid);
    if (argc == 5) {
        std::size_t index = std::strtoul(argv[2], nullptr, 10);
        return app && act_at(app.get(), index, argv[3], argv[4], 0) ? 0 : 1;
    }
    std::vector<Widget> out;
    if (app) collect(app.get(), out, 0, true);
    for (const Widget& widget : out) {
        std::string actions;
        for (const auto& action : widget.actions)
            actions += (actions.empty() ? "" : ",") + action;
        std::printf("%d\t%s\t%s\t%d\t%d\t%s\t%s\t%d\t%d\t%s\n", widget.depth, widget.role.c_str(),
                    widget.name.c_str(), int(widget.showing), int(widget.enabled),
                    widget.x ? std::to_string(*widget.x).c_str() : "-",
                    widget.y ? std::to_string(*widget.y).c_str() : "-", widget.width, widget.height,
                    actions.c_str());
    }
    return 0;
}
