#include "progress/run.h"

#include <utility>

#include "common/texts.h"
#include "progress/reporter.h"

namespace progress {

Run::Run(Clock ticks) noexcept : clock_(ticks), thread_(GetCurrentThreadId()), window_(*this, stop_), helper_(*this) {}

Run::Run(Clock ticks, std::unique_ptr<ProgressSink> outlet) : Run(ticks) { outlet_ = std::move(outlet); }

Run::~Run() { closeWindow(); }

void Run::openWindow() { window_.open(); }

void Run::closeWindow() noexcept {
    // The helper thread goes with the window: closing it is the one step
    // every way out of a run's window takes.
    helper_.end();
    window_.close();
}

bool Run::pump() {
    if (GetCurrentThreadId() != thread_) return false;
    window_.pumpRoundBegins();
    return pumpMessages(window_.handle());
}

bool Run::pass(const ProgressReporter& figures, bool force, std::uint64_t now) {
    ProgressSink& outlet = outlet_ ? *outlet_ : static_cast<ProgressSink&>(window_);
    // The host's answer holds for its call alone, as its dialog means it.
    const bool outletStops = outlet.pass(figures, force, now);
    return outletStops || stop().now();
}

void Run::drawLatest(const ProgressReporter& figures) {
    ProgressSink& outlet = outlet_ ? *outlet_ : static_cast<ProgressSink&>(window_);
    outlet.drawLatest(figures);
}

void Heartbeat::beat() {
    const std::uint64_t now = run_.now();
    if (now < nextPumpTick_) return;
    run_.pump();
    nextPumpTick_ = now + pumpIntervalMs;
}

CountingWindow::CountingWindow(Run& run) : run_(run), heartbeat_(run), showTick_(run.now() + countingWindowDelayMs) {}

CountingWindow::~CountingWindow() {
    if (shown_) run_.closeWindow();
}

bool CountingWindow::keepGoing() {
    if (!shown_ && run_.now() >= showTick_) {
        run_.openWindow();
        run_.window().showPhase(common::texts::countingStatusText);
        shown_ = true;
    }
    heartbeat_.beat();
    return !run_.stop().asked();
}

}  // namespace progress
