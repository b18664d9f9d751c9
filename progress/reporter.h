#pragma once
// Progress and cancel state of one run, passed on to the run's outlet: the
// progress window (progress/window.h) or the host's progress callback.

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "progress/pump.h"
#include "progress/window.h"

namespace progress {

// A pass this recent, with nothing done since, needs no repeat before a wait.
constexpr std::uint64_t keepAliveIntervalMs = 20;

// One per run, owned by whoever runs the operation. It holds the run's
// counts and names and the throttle of its outlet; what the window shows is
// the window's own record.
struct ProgressReporter {
    bool useOwnWindow = false;     // true: own progress window; false: host callback
    std::wstring sourceName;       // file being erased, or document in the panel
    std::wstring targetName;       // name in the panel, or local copy target
    std::size_t fileIndex = 0;     // 1-based in a batch, 0 outside
    std::size_t fileCount = 0;     // files in the batch, 0 outside
    std::uint64_t totalBytes = 0;  // bytes expected
    std::uint64_t doneBytes = 0;   // bytes written; may pass totalBytes
    std::int32_t lastPermille = -1;  // last value passed on; -1 = none yet
    // Timing, in ticks of tickSource; 0 = at once.
    std::uint64_t nextPassTick = 0;  // from here an unchanged value is passed on again
    std::uint64_t passedBytes = 0;   // doneBytes when the progress was last passed on
    std::uint64_t nextPumpTick = 0;  // own window: from here a pass pumps the host's messages

    // Passes the progress on when it changed, when forced, or when
    // passIntervalMs went by since it was last passed on, and answers whether
    // the run must stop at once. Any other call returns false and does
    // nothing else. The window is redrawn only every drawIntervalMs, with the
    // newest value and file; the status line is rebuilt only after a forced
    // update (a new file). A pass to the window pumps the host's messages
    // only when pumpIntervalMs went by since the last such pump; its answer
    // is the window's as the last pump left it.
    [[nodiscard]] bool update(bool force);

    // Passes the progress on, unless that happened in the last
    // keepAliveIntervalMs with nothing done since; called right before a call
    // that may block for a while (a flush to a slow drive), so that the
    // host's messages wait for that call alone (under the window: for that
    // call and at most pumpIntervalMs before it). Answers as update does.
    [[nodiscard]] bool beforeWait();

    // Shows the newest value and file on the window now, whatever the time,
    // and lets it paint: the run's final state is on screen before the
    // window closes.
    void drawLatest();
};

// Progress in thousandths: 1000 when total is 0, clamped at 1000.
int permilleOf(std::uint64_t doneBytes, std::uint64_t totalBytes) noexcept;

// "File <index> of <count>:  <file name>".
std::wstring statusLine(std::size_t fileIndex, std::size_t fileCount, std::wstring_view sourceName);

// Decimal digits, no sign, grouping or leading zeros.
std::wstring decimalText(std::size_t n);

}  // namespace progress
