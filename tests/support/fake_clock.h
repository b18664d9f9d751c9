#pragma once
// The one clock of a run (progress/run.h) and of the engine's flushes, moved
// by the test instead of by time, so that its pump, redraw and flush timing
// is exact and a run that "takes seconds" takes none. Runs
// that the product builds read it through the engine's seam, which it points
// at itself; a test that builds a run gives it FakeClock::read. The real
// clock is put back when the object goes.

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>

namespace testing_support {

class FakeClock {
public:
    // Every reading on the thread that made the clock first moves it on by
    // stepPerReading milliseconds; with 0 it stands still between advance()
    // calls. A reading on another thread (in a call handed to the run's
    // helper thread) takes no step and runs no onReading: the test's thread
    // may be reading the clock at the same time.
    explicit FakeClock(std::uint64_t stepPerReading = 0);
    ~FakeClock();
    FakeClock(const FakeClock&) = delete;
    FakeClock& operator=(const FakeClock&) = delete;

    void advance(std::uint64_t milliseconds) { now_ += milliseconds; }
    std::uint64_t now() const { return now_; }

    // Called at every reading on the clock's own thread before the time is
    // given; it may throw, to fail a run at a point of the test's choosing.
    std::function<void()> onReading;

    // The reading of the clock that exists now, for a run a test builds.
    static ULONGLONG WINAPI read();

private:
    static inline FakeClock* current_ = nullptr;
    std::atomic<std::uint64_t> now_{5000000};
    std::uint64_t step_ = 0;
    DWORD thread_ = 0;
};

}  // namespace testing_support
