// The GPU the window is drawn with, as far as the choice of renderer needs to know.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tarno_vesk::platform {

// Whether the machine has a GPU render node (/dev/dri/renderD*): without one, any OpenGL
// drawing is done by the processor in software.
bool has_gpu_render_node();

// A GPU render node and the kernel driver of its device ("i915", "amdgpu", "nouveau",
// "nvidia"; empty when no driver is bound).
struct RenderNode {
    std::string name;  // "renderD128"
    std::string driver;
    bool operator==(const RenderNode&) const = default;
};

// The render nodes listed in `drm_class`, a folder laid out like /sys/class/drm (renderD*
// entries whose device/driver is a symlink to .../drivers/<name>), in the kernel's order
// (by number).
std::vector<RenderNode> render_nodes(const std::string& drm_class);

// The render node that OpenGL, and so GTK and WebKit, draw with: the first one, which on a
// laptop with two GPUs is the integrated one; with NVIDIA's PRIME render offload requested
// (__NV_PRIME_RENDER_OFFLOAD=1) the first one NVIDIA's driver runs. Nothing without nodes.
std::optional<RenderNode> render_node_in_use(const std::vector<RenderNode>& nodes,
                                             bool prime_offload);

// Whether that render node, of those in `drm_class`, is run by NVIDIA's proprietary driver
// (kernel driver "nvidia"; not nouveau).
bool nvidia_driver_renders(const std::string& drm_class, bool prime_offload);

}  // namespace tarno_vesk::platform
