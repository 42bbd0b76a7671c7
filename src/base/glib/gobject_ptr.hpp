// Ownership of GLib objects, memory, signal handlers and main loop sources, so that no code
// path has to unref, disconnect or remove by hand.
#pragma once

#include <glib-object.h>

#include <memory>
#include <utility>

namespace tarno_vesk {

struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// Takes over a reference returned by a constructor or a "_new" function.
template <class T>
GObjectPtr<T> adopt(T* object) {
    return GObjectPtr<T>(object);
}

struct GFree {
    void operator()(gpointer memory) const { g_free(memory); }
};
using GCharPtr = std::unique_ptr<char, GFree>;

struct GKeyFileFree {
    void operator()(GKeyFile* file) const { g_key_file_free(file); }
};
using GKeyFilePtr = std::unique_ptr<GKeyFile, GKeyFileFree>;

struct GErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct GBytesUnref {
    void operator()(GBytes* bytes) const { g_bytes_unref(bytes); }
};
using GBytesPtr = std::unique_ptr<GBytes, GBytesUnref>;

struct GVariantUnref {
    void operator()(GVariant* variant) const { g_variant_unref(variant); }
};
using GVariantPtr = std::unique_ptr<GVariant, GVariantUnref>;

struct GUriUnref {
    void operator()(GUri* uri) const { g_uri_unref(uri); }
};
using GUriPtr = std::unique_ptr<GUri, GUriUnref>;

// A signal handler, disconnected on destruction. It holds a reference to the object it is
// connected to, so the object is there to disconnect from.
class SignalConnection {
  public:
    SignalConnection(gpointer instance, gulong id)
        : instance_(G_OBJECT(g_object_ref(instance))), id_(id) {}
    ~SignalConnection() {
        if (instance_ && id_ != 0) g_signal_handler_disconnect(instance_.get(), id_);
    }
    SignalConnection(SignalConnection&& other) noexcept
        : instance_(std::move(other.instance_)), id_(std::exchange(other.id_, 0)) {}
    SignalConnection& operator=(SignalConnection&&) = delete;
    SignalConnection(const SignalConnection&) = delete;
    SignalConnection& operator=(const SignalConnection&) = delete;

  private:
    GObjectPtr<GObject> instance_;
    gulong id_ = 0;
};

// A main loop source (a timeout, an idle call), removed on destruction unless it has ended by
// itself: its callback then calls forget() before returning G_SOURCE_REMOVE.
class SourceId {
  public:
    SourceId() = default;
    ~SourceId() { reset(); }
    SourceId(const SourceId&) = delete;
    SourceId& operator=(const SourceId&) = delete;

    void reset(guint id = 0) {
        if (id_ != 0) g_source_remove(id_);
        id_ = id;
    }
    void forget() { id_ = 0; }
    explicit operator bool() const { return id_ != 0; }

  private:
    guint id_ = 0;
};

}  // namespace tarno_vesk
