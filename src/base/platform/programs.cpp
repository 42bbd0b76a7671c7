#include "platform/programs.hpp"

#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files.hpp"

namespace tarno_vesk::platform {
namespace {

// Runs in the child before it becomes the program: the program gets the user's own umask back,
// as the private one is for this program's files only. umask() is safe to call there.
void restore_user_umask(gpointer mask) {
    ::umask(*static_cast<mode_t*>(mask));
}

bool is_executable_file(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::optional<std::string> find_program(std::string_view name, std::string_view path_list) {
    while (true) {
        auto colon = path_list.find(':');
        std::string_view entry = path_list.substr(0, colon);
        if (!entry.empty() && entry.front() == '/') {
            std::string candidate(entry);
            if (candidate.back() != '/') candidate += '/';
            candidate.append(name);
            if (is_executable_file(candidate)) return candidate;
        }
        if (colon == std::string_view::npos) return std::nullopt;
        path_list.remove_prefix(colon + 1);
    }
}

bool start_detached(const std::string& program, const std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    // GLib starts it through a short-lived intermediate child, so the program is orphaned and
    // reaped by init rather than left as our zombie, and it does so safely in a process with
    // other threads. Only the standard streams are passed on.
    mode_t mask = user_umask();
    GError* error = nullptr;
    if (!g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_DEFAULT, restore_user_umask, &mask,
                       nullptr, &error)) {
        g_error_free(error);
        return false;
    }
    return true;
}

}  // namespace tarno_vesk::platform
