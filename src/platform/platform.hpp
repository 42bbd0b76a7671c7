// The Linux platform layer: the few operating-system services the portable logic needs.
// Everything here is plain POSIX; no GTK, GLib or WebKit.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarno_vesk::platform {

// An environment variable, telling apart "not set", "set but not UTF-8" and a text.
enum class EnvState { unset, not_unicode, text };
struct EnvValue {
    EnvState state = EnvState::unset;
    std::string text;
};
EnvValue read_env(const char* name);

// The XDG data home ($XDG_DATA_HOME when absolute, else $HOME/.local/share) and the XDG
// config home ($XDG_CONFIG_HOME when absolute, else $HOME/.config); nothing when neither
// source is available.
std::optional<std::string> local_data_folder();
std::optional<std::string> roaming_data_folder();

// Creates the folder and every missing parent; an existing folder is success.
bool create_dir_all(const std::string& path);

// Whether `path` names a folder.
bool is_folder(const std::string& path);

// Removes the folder if it is empty; anything else is left as it is.
void remove_empty_folder(const std::string& path);

// The whole file, or nothing when it cannot be opened or read.
std::optional<std::string> read_whole_file(const std::string& path);

// Creates or truncates `path`, writes all of `bytes`, flushes it to stable storage and
// closes it. False on any failure (what was written may remain).
bool write_file_synced(const std::string& path, std::string_view bytes);

// Replaces the file `path` with `bytes` in one step: they are written whole to `temp` beside it,
// flushed, and renamed over `path`, and the folder is flushed, so a reader finds the old file
// or the complete new one, even after a power loss. On failure `path` is as it was and a file
// written at `temp` is gone.
bool replace_file(const std::string& path, const std::string& temp, std::string_view bytes);

// A new file in `folder`, published under a name of its own only once complete and flushed.
// The bytes go to a temporary file (named `temp_prefix` + random + ".tmp") that stays locked
// until it is published, so that remove_stale_temp_files can tell it from one left by a
// process that died; one never published is removed with the object.
class NewFile {
  public:
    NewFile(const std::string& folder, std::string_view temp_prefix);
    ~NewFile();
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    // The errno of the first thing that failed, or 0; after a failure nothing more is written.
    int error() const { return error_; }

    // Appends `bytes`. False once anything has failed.
    bool write(std::string_view bytes);

    // Cuts the file back to its first `size` bytes, to write on from there.
    bool truncate(std::size_t size);

    // Flushes the file to stable storage and renames it to `name_for(0)`, or `name_for(1)`,
    // ... when a name is taken, never replacing an existing file. Returns the final path, or
    // nothing (error() says why) and the file is removed.
    std::optional<std::string> publish(const std::function<std::string(unsigned)>& name_for);

  private:
    bool fail(int cause);

    std::string folder_;
    std::string temp_;
    int fd_ = -1;
    int error_ = 0;
};

// Publishes `bytes` as a new file in `folder` through a NewFile. Returns the final path; on
// failure no file is left and `error` (when given) holds the errno of what failed.
std::optional<std::string> publish_new_file(const std::string& folder, std::string_view temp_prefix,
                                            std::string_view bytes,
                                            const std::function<std::string(unsigned)>& name_for,
                                            int* error = nullptr);

// Gives the file `from` the name `name_for(0)` in `folder`, or `name_for(1)`, ... when a name
// is taken, never replacing an existing file: each try is one rename that fails if the name
// exists, so two callers at once never end on the same name. The folder is flushed afterwards.
// Returns the final path; on failure `from` stays and `error` (when given) holds the errno.
std::optional<std::string> rename_to_free_name(const std::string& from, const std::string& folder,
                                               const std::function<std::string(unsigned)>& name_for,
                                               int* error = nullptr);

// A private folder (mode 0700, named `prefix` + six random characters) that stays locked while
// this object lives, so that remove_stale_private_folders in this or another process leaves it
// alone. Destroying it removes the folder and the files in it.
struct PrivateFolder {
    std::string path;
    int lock_fd = -1;  // the folder itself, flock'ed

    PrivateFolder() = default;
    PrivateFolder(PrivateFolder&& other) noexcept;
    PrivateFolder& operator=(PrivateFolder&& other) noexcept;
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;
    ~PrivateFolder();
};

// Makes a new private folder in `parent`. Nothing, with the errno in `error`, when it cannot.
std::optional<PrivateFolder> make_private_folder(const std::string& parent, std::string_view prefix,
                                                 int* error = nullptr);

// Removes the private folders named `prefix` + six characters in `parent` that no living
// process holds locked (those of a run that died), with the files in them. Symbolic links,
// other users' folders and anything else are left alone.
void remove_stale_private_folders(const std::string& parent, std::string_view prefix);

// Takes the execute bits off a file, so that nothing downloaded can be started by a click.
bool make_not_executable(const std::string& path);

// Why nothing could be written in `folder` just now, as an errno value (ENOENT, ENOTDIR, EROFS,
// EACCES, ENOSPC), or 0 when no reason shows.
int folder_write_problem(const std::string& folder);

// What stood in the way of writing a file, in the terms a user can act on.
enum class WriteProblem { no_space, no_permission, read_only, folder_missing, not_a_folder, other };

// The problem an errno value stands for.
WriteProblem write_problem_of(int error);

// Removes the temporary files named `temp_prefix` + random + ".tmp" in `folder` that no living
// process holds locked: those left by a process that died before publishing them.
void remove_stale_temp_files(const std::string& folder, std::string_view temp_prefix);

// The local date and time now, formatted with strftime's `pattern`.
std::string local_time_now(const char* pattern);

// The first executable file called `name` in the `PATH` entries (in order, empty and
// relative entries skipped, so the current directory is never searched).
std::optional<std::string> find_program(std::string_view name, std::string_view path_list);

// Starts `program` with `args` (an argument vector, no shell), inheriting environment,
// current directory and standard streams. The child is not waited for, and it is reaped so
// that no zombie is left behind. False when it could not be started.
bool start_detached(const std::string& program, const std::vector<std::string>& args);

// Hands memory the process has freed back to the system. After a message of tens of
// megabytes, the allocator would otherwise keep much of it for later use.
void release_free_memory();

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
