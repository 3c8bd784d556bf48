#pragma once
// A value kept with the mutex that guards it: every access copies it out or
// replaces it whole under the lock, so no caller ever holds the lock.
#include <mutex>
#include <utility>

namespace tw {

template <class T>
class Guarded {
public:
    // A copy of the value; a default T before anything was set.
    T get() const {
        std::lock_guard lock(mutex_);
        return value_;
    }

    void set(T value) {
        std::lock_guard lock(mutex_);
        value_ = std::move(value);
    }

private:
    mutable std::mutex mutex_;
    T value_{};
};

}  // namespace tw
