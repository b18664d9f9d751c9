#include "tests/support/fake_clock.h"

#include "common/clock.h"
#include "engine/seam.h"

namespace testing_support {

FakeClock::FakeClock(std::uint64_t stepPerReading) : step_(stepPerReading), thread_(GetCurrentThreadId()) {
    current_ = this;
    engine::seam::calls.clock = &FakeClock::read;
}

FakeClock::~FakeClock() {
    engine::seam::calls.clock = common::preciseTickCount;
    current_ = nullptr;
}

ULONGLONG WINAPI FakeClock::read() {
    FakeClock& clock = *current_;
    // A call handed to the helper thread may read the clock while the
    // test's thread reads it too: it sees the time, nothing more.
    if (GetCurrentThreadId() != clock.thread_) return clock.now_;
    clock.now_ += clock.step_;
    if (clock.onReading) clock.onReading();
    return clock.now_;
}

}  // namespace testing_support
