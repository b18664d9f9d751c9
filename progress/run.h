#pragma once
// One run of the plugin's work on the host's user-interface thread: its
// clock, its progress window, the helper thread that takes its blocking
// calls, what the user asked of it, and where its progress goes. Built when
// the run starts and handed down to whatever works for it; nothing of it
// outlives the run or is shared with another run.

#include <windows.h>

#include <cstdint>
#include <memory>

#include "progress/helper_thread.h"
#include "progress/window.h"

namespace progress {

class ProgressSink;
struct ProgressReporter;

// What the user asked of the run through its window: read only, for every
// step that must heed it. Only the window's presses write it.
class StopToken {
public:
    explicit StopToken(const StopState& state) noexcept : state_(&state) {}
    StopRequest request() const noexcept { return state_->request; }
    // Any press: the file being erased is finished, no later one is touched.
    bool asked() const noexcept { return state_->request != StopRequest::None; }
    // Stop writing at the next block.
    bool now() const noexcept { return state_->request == StopRequest::Now; }
    // Presses of the window that counted (a double-click is one): a phase
    // that stops at any press of its own compares this with its start.
    std::uint32_t presses() const noexcept { return state_->presses; }

private:
    const StopState* state_;
};

class Run {
public:
    // A run whose progress goes to its own window (opened by openWindow).
    explicit Run(Clock ticks) noexcept;
    // A run whose progress goes to outlet (the host's progress dialog); it
    // opens no window of its own.
    Run(Clock ticks, std::unique_ptr<ProgressSink> outlet);
    // Closes the window and ends the helper thread, if either is there.
    ~Run();
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    // Milliseconds by the run's clock; every timing of the run reads it.
    std::uint64_t now() const { return clock_(); }
    Clock clock() const noexcept { return clock_; }
    StopToken stop() const noexcept { return StopToken(stop_); }
    ProgressWindow& window() noexcept { return window_; }
    const ProgressWindow& window() const noexcept { return window_; }
    HelperThread& helper() noexcept { return helper_; }

    // Opens the progress window (a stop asked before is forgotten). Without
    // a window the run goes on unseen.
    void openWindow();
    // Ends the helper thread and closes the window, giving the host's window
    // back; the one step every way out of a run's window takes.
    void closeWindow() noexcept;

    // Drains the run's thread's message queue once, with the window's
    // dialog keys; the answer is whether a WM_QUIT was found (it stays
    // queued for the host's own loop). A call from another thread (a check
    // on the helper thread) does nothing: the messages are the run's
    // thread's.
    bool pump();

    // The reporter's throttle passes its figures on to the run's outlet.
    // Answers whether the run must stop now: the outlet's answer (the
    // host's, for this call) or the stop token's.
    bool pass(const ProgressReporter& figures, bool force, std::uint64_t now);
    // Shows the newest figures now, whatever the time (the window only).
    void drawLatest(const ProgressReporter& figures);

private:
    Clock clock_;
    DWORD thread_;
    StopState stop_;
    ProgressWindow window_;
    HelperThread helper_;
    std::unique_ptr<ProgressSink> outlet_;  // none: the window is the outlet
};

// Keeps the host's messages flowing through work that shows no progress of
// its own (checking a long list of files, counting them, removing folders):
// each beat pumps when pumpIntervalMs went by since the last pump.
class Heartbeat {
public:
    explicit Heartbeat(Run& run) noexcept : run_(run) {}
    void beat();

private:
    Run& run_;
    std::uint64_t nextPumpTick_ = 0;
};

// A phase before a run's question that may take long (listing a big tree).
// keepGoing pumps the host's messages at least every pumpIntervalMs, and once
// the phase has lasted countingWindowDelayMs it opens the run's window
// saying "Counting files...", whose Cancel then stops the phase; a short
// phase shows nothing. The window goes with the object, before the question.
constexpr std::uint64_t countingWindowDelayMs = 300;
class CountingWindow {
public:
    explicit CountingWindow(Run& run);
    ~CountingWindow();
    CountingWindow(const CountingWindow&) = delete;
    CountingWindow& operator=(const CountingWindow&) = delete;

    // False once Cancel was pressed in the window.
    [[nodiscard]] bool keepGoing();

private:
    Run& run_;
    Heartbeat heartbeat_;
    std::uint64_t showTick_ = 0;
    bool shown_ = false;
};

}  // namespace progress
