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
// each beat pumps when passIntervalMs went by since the last pump.
class Heartbeat {
public:
    void beat();

private:
    std::uint64_t nextPumpTick_ = 0;
};

}  // namespace progress
