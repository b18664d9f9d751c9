#pragma once
// Progress and cancel state of one run, the one record of the progress
// window, and the message pump that keeps the host alive during an erase.

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/handle.h"

namespace progress {

// How often, at the least, a run that stays on one value still reaches its
// outlet (pumps, or calls the host), so the host never looks hung and a stop
// request is seen; and how often, at the most, the window is redrawn.
constexpr std::uint64_t passIntervalMs = 100;
constexpr std::uint64_t drawIntervalMs = 50;
// A pass this recent, with nothing done since, needs no repeat before a wait.
constexpr std::uint64_t keepAliveIntervalMs = 20;

// One per run, owned by whoever runs the operation.
struct ProgressReporter {
    bool useOwnWindow = false;     // true: own progress window; false: host callback
    std::wstring sourceName;       // file being erased, or document in the panel
    std::wstring targetName;       // name in the panel, or local copy target
    std::size_t fileIndex = 0;     // 1-based in a batch, 0 outside
    std::size_t fileCount = 0;     // files in the batch, 0 outside
    std::uint64_t totalBytes = 0;  // bytes expected
    std::uint64_t doneBytes = 0;   // bytes written; may pass totalBytes
    std::int32_t lastPermille = -1;  // last value passed on; -1 = none yet
    bool cancelled = false;        // stop at the next block; callers store update()'s answer here
    // Timing, in ticks of tickSource; 0 = at once.
    std::uint64_t nextPassTick = 0;  // from here an unchanged value is passed on again
    std::uint64_t nextDrawTick = 0;  // from here the window may be redrawn
    std::int32_t drawnPermille = -1;  // what the bar shows
    std::uint64_t passedBytes = 0;    // doneBytes when the progress was last passed on
    bool statusStale = false;         // a forced update's status line is not shown yet

    // Passes the progress on when it changed, when forced, or when
    // passIntervalMs went by since it was last passed on, and answers whether
    // the run must stop at once. Any other call returns false and does
    // nothing else. The window is redrawn only every drawIntervalMs, with the
    // newest value and file; the status line is rebuilt only after a forced
    // update (a new file).
    [[nodiscard]] bool update(bool force);

    // Passes the progress on, unless that happened in the last
    // keepAliveIntervalMs with nothing done since; called right before a call
    // that may block for a while (a flush to a slow drive), so that the
    // host's messages wait for that call alone. Answers as update does.
    [[nodiscard]] bool beforeWait();

    // Shows the newest value and file on the window now, whatever the time,
    // and lets it paint: the run's final state is on screen before the
    // window closes.
    void drawLatest();
};

// Keeps the host's messages flowing through work that shows no progress of
// its own (checking a long list of files, counting them, removing folders):
// each beat pumps when passIntervalMs went by since the last pump.
class Heartbeat {
public:
    void beat();

private:
    std::uint64_t nextPumpTick_ = 0;
};

// What the user asked of a batch run through the progress window.
enum class StopRequest {
    None,
    AfterThisFile,  // first press: the file being erased is finished, no later one is touched
    Now,            // second press: the writing stops at the next block
};

// The progress window while it is open; every field null/false otherwise.
struct ProgressWindow {
    common::UniqueWindow window;  // destroying it destroys its controls too
    HWND owner = nullptr;         // disabled while the window is open
    bool reenableOwner = false;   // the owner was enabled before the window disabled it
    HWND statusText = nullptr;
    HWND bar = nullptr;           // range 0..1000
    common::UniqueFont font;
    StopRequest stopRequest = StopRequest::None;  // set only by the window's procedure
    // Presses that counted (a double-click is one), and when the last one
    // came: by the clock, and by the round of the message pump that handled it.
    std::uint32_t presses = 0;
    std::uint64_t lastPressTick = 0;
    std::uint64_t lastPressRound = 0;
    std::uint64_t pumpRound = 0;  // counts pumpMessages calls while the window is open
};

extern ProgressWindow progressWindow;

// The clock of the run's timing (common::preciseTickCount). Tests point it
// at a clock they move themselves, so that seconds on one value take no
// seconds to show.
using TickSource = ULONGLONG(WINAPI*)();
extern TickSource tickSource;

// Drains the calling thread's message queue once. A WM_QUIT found there is
// posted again so the host's own loop still sees it.
void pumpMessages();

// Progress in thousandths: 1000 when total is 0, clamped at 1000.
int permilleOf(std::uint64_t doneBytes, std::uint64_t totalBytes) noexcept;

// "File <index> of <count>:  <file name>".
std::wstring statusLine(std::size_t fileIndex, std::size_t fileCount, std::wstring_view sourceName);

// Text after the last backslash; the whole text without one; empty when the
// path ends with a backslash.
std::wstring fileNamePart(std::wstring_view path);

// Decimal digits, no sign, grouping or leading zeros.
std::wstring decimalText(std::size_t n);

}  // namespace progress
