#pragma once
// A signal that ends a thread's blocking waits: once raised it stays raised,
// and a wait that polls its descriptor beside a socket's wakes at once. It
// is what lets an owner stop a thread that sits in a long network wait and
// then join it without waiting out the wait's own deadline.
#include <memory>

namespace tw {

class StopSignal {
public:
    // Throws tw::Error with the system's text when no descriptor is left.
    StopSignal();
    ~StopSignal();
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;

    // Raises the signal; every wait watching it, now or later, ends.
    void raise() noexcept;
    bool raised() const noexcept;
    // Readable once raised (and for good): for poll() beside other descriptors.
    int fd() const noexcept { return fd_; }

private:
    int fd_;
};

using SharedStopSignal = std::shared_ptr<const StopSignal>;

}  // namespace tw
