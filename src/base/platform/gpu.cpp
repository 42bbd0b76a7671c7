/*
 * Finds the GPU render nodes a drm class folder lists, and which of them OpenGL draws with.
 * render_nodes scans the folder and keeps entries named "renderD" plus a number. It reads each
 * one's driver from the last component of the target of its device/driver link, and sorts the
 * nodes by number. render_node_in_use picks one node from that list, and nvidia_driver_renders
 * chains the two. has_gpu_render_node looks only at the names in /dev/dri.
 */
#include "platform/gpu.hpp"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>
#include <utility>

namespace tarno_vesk::platform {

namespace {

constexpr std::string_view RENDER_NODE_PREFIX = "renderD";
constexpr const char* NVIDIA_DRIVER = "nvidia";

// The number of "renderD128", or -1 for any other name.
long render_node_number(std::string_view name) {
    // A bare "renderD" has no number: "renderD128" gives 128, while "renderD" and "card0" give -1.
    if (!name.starts_with(RENDER_NODE_PREFIX) || name.size() == RENDER_NODE_PREFIX.size()) {
        return -1;
    }
    long number = 0;
    for (char c : name.substr(RENDER_NODE_PREFIX.size())) {
        // Any character other than a digit rejects the name, and so does a number already past a
        // million, so the long never overflows.
        if (c < '0' || c > '9' || number > 1000000) return -1;
        number = number * 10 + (c - '0');
    }
    return number;
}

// The last component of the symlink at `path`, or nothing when it is not a symlink.
std::string link_target_name(const std::string& path) {
    char target[4096];
    ssize_t n = ::readlink(path.c_str(), target, sizeof target);
    // readlink adds no terminating NUL and fills the whole buffer when the target may have been
    // cut short, so a full buffer counts as no link.
    if (n <= 0 || static_cast<size_t>(n) == sizeof target) return {};
    std::string_view text(target, static_cast<size_t>(n));
    auto slash = text.find_last_of('/');
    return std::string(slash == std::string_view::npos ? text : text.substr(slash + 1));
}

}  // namespace

std::vector<RenderNode> render_nodes(const std::string& drm_class) {
    std::vector<std::pair<long, RenderNode>> found;
    DIR* dir = ::opendir(drm_class.c_str());
    if (dir == nullptr) return {};
    std::string base = drm_class;
    // An empty drm_class never reaches this line, as opendir of an empty path fails.
    if (base.back() != '/') base += '/';
    while (const dirent* entry = ::readdir(dir)) {
        long number = render_node_number(entry->d_name);
        if (number < 0) continue;
        std::string name = entry->d_name;
        std::string driver = link_target_name(base + name + "/device/driver");
        found.push_back({number, {std::move(name), std::move(driver)}});
    }
    ::closedir(dir);
    // readdir gives no order; sorted by number, "renderD99" comes before "renderD128", where text
    // order would reverse them.
    std::sort(found.begin(), found.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<RenderNode> nodes;
    for (auto& [number, node] : found)
        nodes.push_back(std::move(node));
    return nodes;
}

std::optional<RenderNode> render_node_in_use(const std::vector<RenderNode>& nodes,
                                             bool prime_offload) {
    if (nodes.empty()) return std::nullopt;
    if (prime_offload) {
        for (const RenderNode& node : nodes) {
            if (node.driver == NVIDIA_DRIVER) return node;
        }
    }
    return nodes.front();
}

bool nvidia_driver_renders(const std::string& drm_class, bool prime_offload) {
    auto node = render_node_in_use(render_nodes(drm_class), prime_offload);
    return node && node->driver == NVIDIA_DRIVER;
}

bool has_gpu_render_node() {
    DIR* dir = ::opendir("/dev/dri");
    if (dir == nullptr) return false;
    bool found = false;
    while (const dirent* entry = ::readdir(dir)) {
        // Any name that begins with "renderD" counts, whether or not a number follows.
        if (std::string_view(entry->d_name).starts_with("renderD")) found = true;
    }
    ::closedir(dir);
    return found;
}

}  // namespace tarno_vesk::platform
