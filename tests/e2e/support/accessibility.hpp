// The program's own widgets as assistive technologies see them (AT-SPI), so that tests find
// them by role and name, whatever the theme, font or language, and press them as a screen
// reader would.
//
// Include as "e2e/support/accessibility.hpp".
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "e2e/support/e2e_support.hpp"

namespace tarno_vesk::e2e {

// What one accessible object of the program says of itself.
struct AccessibleWidget {
    std::string role;  // as AT-SPI names it: "push button", "entry", "alert", "label", ...
    std::string name;
    bool showing = false;     // on screen now
    bool enabled = false;     // can be used now (not greyed)
    std::optional<int> x, y;  // its top left corner in its window, where known
    int width = 0, height = 0;
    std::vector<std::string> actions;  // "click", ...
    std::vector<std::string> path;     // roles from the application down, for messages
};

// The accessibility bus on `bus` (AT-SPI's bus launcher, which the program finds through the
// session bus it is given), stopped on destruction.
class Accessibility {
  public:
    explicit Accessibility(const SessionBus& bus);
    ~Accessibility();
    Accessibility(const Accessibility&) = delete;
    Accessibility& operator=(const Accessibility&) = delete;

    // Every accessible object of the program `pid`, its windows and dialogs included, in tree
    // order; empty while it has not registered.
    std::vector<AccessibleWidget> widgets(pid_t pid) const;

    // The first showing object of `pid` with `role` and `name`, waiting up to `timeout`.
    std::optional<AccessibleWidget> find(pid_t pid, const std::string& role,
                                         const std::string& name,
                                         std::chrono::milliseconds timeout = kDefaultTimeout) const;

    // The first showing object of `pid` for which `wanted` holds, waiting up to `timeout`.
    std::optional<AccessibleWidget> find_where(
        pid_t pid, const std::function<bool(const AccessibleWidget&)>& wanted,
        std::chrono::milliseconds timeout = kDefaultTimeout) const;

    // Whether a showing object of `pid` with `role` and `name` is there now.
    bool showing(pid_t pid, const std::string& role, const std::string& name) const;

    // Does `action` ("click", "activate") of the first showing object with `role` and `name`,
    // waiting up to `timeout` for it. False when there is none or the action failed.
    bool act(pid_t pid, const std::string& role, const std::string& name,
             const std::string& action = "click",
             std::chrono::milliseconds timeout = kDefaultTimeout) const;
    bool act_where(pid_t pid, const std::function<bool(const AccessibleWidget&)>& wanted,
                   const std::string& action = "click",
                   std::chrono::milliseconds timeout = kDefaultTimeout) const;

    // The program's objects, one a line, for a message when a test fails.
    std::string describe(pid_t pid) const;

  private:
    // Runs accessibility_probe with `arguments`: its output, or "!failed".
    std::string probe(const std::vector<std::string>& arguments) const;

    TempDir logs_;
    std::unique_ptr<Process> launcher_;
    std::string address_;
};

}  // namespace tarno_vesk::e2e
