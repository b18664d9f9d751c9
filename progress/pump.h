#pragma once
// The clock of a run's timing and the message pump that keeps the host's
// user-interface thread alive while the plugin works on it.

#include <windows.h>

#include <cstdint>

#include "common/clock.h"

namespace progress {

// How long the host's messages wait, at the most, between two pumps of work
// on its thread (besides the one step under way): the host's window then
// answers within a twentieth of a second. Under Wine a pump with nothing to
// do costs a round trip to its server (about 35 us), so pumping on every
// file or block of a run of small files would cost more than that.
constexpr std::uint64_t pumpIntervalMs = 20;

// The clock of a run's timing, in milliseconds (common::preciseTickCount in
// the product). It is read on the helper thread too, to time the calls
// handed to it.
using Clock = ULONGLONG(WINAPI*)();

// Drains the calling thread's message queue once, giving dialog the
// dialog-style keys (Escape, Enter, Tab) when there is one. A WM_QUIT found
// there is posted again so the host's own loop still sees it; the answer is
// whether one was found (it then stays in the queue, ahead of nothing).
bool pumpMessages(HWND dialog = nullptr);

// Keeps the host's messages flowing while a window of the run (a message box,
// the progress window) is being built, until it is activated: under Wine a
// message box makes a dozen windows, each several round trips to its server,
// and takes a tenth of a second or more before its own loop starts to serve
// the host. Posted messages, paints and messages sent from other threads are
// served at most every buildingPumpIntervalMs, whenever a window is created
// or a message sent; input and timers wait, as before, so that nothing
// reaches the owner before the new window has disabled it.
constexpr std::uint64_t buildingPumpIntervalMs = 10;
class ServedWhileBuilding {
public:
    explicit ServedWhileBuilding(Clock clock) noexcept;
    ~ServedWhileBuilding();
    ServedWhileBuilding(const ServedWhileBuilding&) = delete;
    ServedWhileBuilding& operator=(const ServedWhileBuilding&) = delete;

private:
    static LRESULT CALLBACK creating(int code, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK sending(int code, WPARAM wParam, LPARAM lParam);
    static void serve();

    Clock clock_;
    HHOOK creating_ = nullptr;
    HHOOK sending_ = nullptr;
    ServedWhileBuilding* outer_ = nullptr;
    std::uint64_t nextPumpTick_ = 0;
    bool built_ = false;    // the box was activated: its loop serves from now on
    bool serving_ = false;  // a pump of ours is under way
};

}  // namespace progress
