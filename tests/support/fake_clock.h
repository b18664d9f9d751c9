#pragma once
// The clock of the progress reporter and of the engine's flushes, moved by
// the test instead of by time, so that its pump, redraw and flush timing is
// exact and a run
// that "takes seconds" takes none. The real clock is put back when the
// object goes.

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>

namespace testing_support {

class FakeClock {
public:
    // Every reading of the run's clock first moves the clock on by
    // stepPerReading milliseconds; with 0 it stands still between advance()
    // calls.
    explicit FakeClock(std::uint64_t stepPerReading = 0);
    ~FakeClock();
    FakeClock(const FakeClock&) = delete;
    FakeClock& operator=(const FakeClock&) = delete;

    void advance(std::uint64_t milliseconds) { now_ += milliseconds; }
    std::uint64_t now() const { return now_; }

    // Called at every reading before the time is given; it may throw, to
    // fail a run at a point of the test's choosing.
    std::function<void()> onReading;

private:
    static ULONGLONG WINAPI read();
    static inline FakeClock* current_ = nullptr;
    std::atomic<std::uint64_t> now_{5000000};
    std::uint64_t step_ = 0;
};

}  // namespace testing_support
