#pragma once
// The clock of a run's timing and the message pump that keeps the host's
// user-interface thread alive while the plugin works on it.

#include <windows.h>

#include <cstdint>

#include "common/clock.h"

namespace progress {

// How often, at the least, a run that stays on one value still reaches its
// outlet (pumps, or calls the host), so the host never looks hung and a stop
// request is seen.
constexpr std::uint64_t passIntervalMs = 100;

// How long the host's messages wait, at the most, between two pumps of work
// on its thread (besides the one step under way): the host's window then
// answers within a twentieth of a second. Under Wine a pump with nothing to
// do costs a round trip to its server (about 35 us), so pumping on every
// file or block of a run of small files would cost more than that.
constexpr std::uint64_t pumpIntervalMs = 20;

// The clock of the run's timing (common::preciseTickCount). Tests point it
// at a clock they move themselves, so that seconds on one value take no
// seconds to show.
using TickSource = ULONGLONG(WINAPI*)();
extern TickSource tickSource;

// Drains the calling thread's message queue once. A WM_QUIT found there is
// posted again so the host's own loop still sees it; the answer is whether
// one was found (it then stays in the queue, ahead of nothing).
bool pumpMessages();

// Keeps the host's messages flowing through work that shows no progress of
// its own (checking a long list of files, counting them, removing folders):
// each beat pumps when pumpIntervalMs went by since the last pump.
class Heartbeat {
public:
    void beat();

private:
    std::uint64_t nextPumpTick_ = 0;
};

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
    ServedWhileBuilding() noexcept;
    ~ServedWhileBuilding();
    ServedWhileBuilding(const ServedWhileBuilding&) = delete;
    ServedWhileBuilding& operator=(const ServedWhileBuilding&) = delete;

private:
    static LRESULT CALLBACK creating(int code, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK sending(int code, WPARAM wParam, LPARAM lParam);
    static void serve();

    HHOOK creating_ = nullptr;
    HHOOK sending_ = nullptr;
    ServedWhileBuilding* outer_ = nullptr;
    std::uint64_t nextPumpTick_ = 0;
    bool built_ = false;    // the box was activated: its loop serves from now on
    bool serving_ = false;  // a pump of ours is under way
};

}  // namespace progress
