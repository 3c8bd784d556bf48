#pragma once
// Time a pipeline spends in each of its named stages, summed over its runs
// and safe to add to from several threads. Only a caller that wants the
// breakdown (a benchmark) hands one in; code given none measures nothing.
#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace tw {

template <class Stage, std::size_t Count>
class StageTimes {
public:
    using Clock = std::chrono::steady_clock;

    void add(Stage stage, Clock::duration spent) {
        nanoseconds_[static_cast<std::size_t>(stage)] +=
            std::chrono::duration_cast<std::chrono::nanoseconds>(spent).count();
    }
    double seconds(Stage stage) const {
        return static_cast<double>(nanoseconds_[static_cast<std::size_t>(stage)].load()) / 1e9;
    }

private:
    std::array<std::atomic<std::int64_t>, Count> nanoseconds_{};
};

// Adds the time from its making to its end to `stage` of `times`; nothing
// when `times` is null.
template <class Times, class Stage>
class StageTimer {
public:
    StageTimer(Times* times, Stage stage) : times_(times), stage_(stage) {
        if (times_) start_ = std::chrono::steady_clock::now();
    }
    ~StageTimer() {
        if (times_) times_->add(stage_, std::chrono::steady_clock::now() - start_);
    }
    StageTimer(const StageTimer&) = delete;
    StageTimer& operator=(const StageTimer&) = delete;

private:
    Times* times_;
    Stage stage_;
    std::chrono::steady_clock::time_point start_{};
};

}  // namespace tw
