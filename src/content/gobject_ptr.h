#pragma once
// Owning handle for a GObject reference: unrefs it once, on destruction.
#include <glib-object.h>

#include <memory>

namespace tw::content {

struct GObjectUnref {
    void operator()(void* object) const noexcept {
        if (object != nullptr) g_object_unref(object);
    }
};

template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GFreeDeleter {
    void operator()(void* p) const noexcept { g_free(p); }
};
using GCharPtr = std::unique_ptr<char, GFreeDeleter>;

}  // namespace tw::content
