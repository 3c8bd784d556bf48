#pragma once
// A value kept with the mutex that guards it, reached only through a guard
// that holds the lock for as long as it lives. Where two of them must be held
// together, every caller takes them in one documented order.
#include <mutex>
#include <utility>

namespace tw {

template <class T>
class Locked {
public:
    class Guard {
    public:
        T& operator*() const { return *value_; }
        T* operator->() const { return value_; }

    private:
        friend class Locked;
        Guard(std::mutex& mutex, T& value) : lock_(mutex), value_(&value) {}
        std::unique_lock<std::mutex> lock_;
        T* value_;
    };

    Locked() = default;
    explicit Locked(T value) : value_(std::move(value)) {}
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

    // Waits for the value and holds it until the guard goes.
    Guard lock() { return Guard(mutex_, value_); }

private:
    std::mutex mutex_;
    T value_{};
};

}  // namespace tw
