#include "tests/support/fake_clock.h"

#include "common/clock.h"
#include "engine/seam.h"
#include "progress/reporter.h"

namespace testing_support {

FakeClock::FakeClock(std::uint64_t stepPerReading) : step_(stepPerReading) {
    current_ = this;
    progress::tickSource = &FakeClock::read;
    engine::seam::calls.clock = &FakeClock::read;
}

FakeClock::~FakeClock() {
    progress::tickSource = common::preciseTickCount;
    engine::seam::calls.clock = common::preciseTickCount;
    current_ = nullptr;
}

ULONGLONG WINAPI FakeClock::read() {
    FakeClock& clock = *current_;
    clock.now_ += clock.step_;
    if (clock.onReading) clock.onReading();
    return clock.now_;
}


}  // namespace testing_support
