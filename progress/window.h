#pragma once
// The small modeless window that shows a batch run's progress and offers
// Cancel, and its one record. It lives on the host's user-interface thread
// and only receives messages while the run pumps them; its one effect on the
// run is progressWindow.stopRequest.

#include <windows.h>

#include <cstdint>
#include <string>

#include "common/handle.h"
#include "progress/pump.h"
#include "progress/rate.h"

namespace progress {

struct ProgressReporter;

// How often, at the most, the window is redrawn, and its line under the bar
// rewritten.
constexpr std::uint64_t drawIntervalMs = 50;
constexpr std::uint64_t rateLineIntervalMs = 500;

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
    HWND rateText = nullptr;      // the line under the bar: rate and time left
    common::UniqueFont font;
    StopRequest stopRequest = StopRequest::None;  // set only by the window's procedure
    // Presses that counted (a double-click is one), and when the last one
    // came: by the clock, and by the round of the message pump that handled it.
    std::uint32_t presses = 0;
    std::uint64_t lastPressTick = 0;
    std::uint64_t lastPressRound = 0;
    std::uint64_t pumpRound = 0;  // counts pumpMessages calls while the window is open

    // The newest figures the run passed on, and what of them is drawn; a
    // wait draws from them too. Ticks of tickSource, 0 = at once.
    std::int32_t newestPermille = -1;  // -1: nothing passed on yet
    std::uint64_t doneBytes = 0;
    std::uint64_t totalBytes = 0;
    std::wstring newestStatus;         // the newest file's status line
    bool statusStale = false;          // newestStatus is not shown yet
    std::int32_t drawnPermille = -1;   // what the bar shows
    std::uint64_t nextDrawTick = 0;    // from here the window may be redrawn
    // The line under the bar: the bytes the bar follows over time, and what
    // the line says.
    RateEstimate rate;
    bool rateLineShown = false;        // the line is in use (the files are being erased)
    std::uint64_t nextRateTick = 0;    // from here the line may be rewritten
    std::wstring rateLine;
};

extern ProgressWindow progressWindow;

inline constexpr wchar_t progressWindowClass[] = L"ShredmoorProgress";
// A popup with caption, border and system menu (WS_POPUPWINDOW | WS_DLGFRAME),
// hidden at creation; a dialog frame outside.
constexpr DWORD progressWindowStyle = WS_POPUPWINDOW | WS_DLGFRAME;
constexpr DWORD progressWindowExStyle = WS_EX_DLGMODALFRAME;
constexpr int statusTextId = 100;
constexpr int barId = 101;
constexpr int rateTextId = 102;
constexpr int cancelButtonId = IDCANCEL;  // so Escape sends the same command as a click
constexpr int barRange = 1000;            // thousandths of the run

struct ControlBox {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

// Where everything goes on a screen of the given dots per inch.
struct ProgressLayout {
    int clientWidth = 0;
    int clientHeight = 0;
    ControlBox statusText;
    ControlBox bar;
    ControlBox rateText;
    ControlBox cancelButton;
};

// The 96-dpi design scaled to dpi with MulDiv.
ProgressLayout progressLayout(int dpi) noexcept;

// Opens the window centred on the active window's root owner (disabling that
// owner) or on the work area, and fills progressWindow. A previous stop
// request is cleared. When the window cannot be created, progressWindow.window
// stays null and nothing is disabled.
void openProgressWindow();

// Cancel (id 2, also reached by Escape) and every way of closing the window
// only press for a stop: the first press asks to stop after the current file
// (the status line and the button say so), any later one to stop at once. A
// press within the double-click time of the last one, or handled in the same
// round of the pump, is the same press. The window stays until
// closeProgressWindow.
LRESULT CALLBACK progressWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Puts a phase's text on the status line (when the window exists) and
// empties the line under the bar; the next file's forced update replaces it.
void showPhase(const wchar_t* statusText);

// The reporter's newest figures, passed on to the window: a forced pass (a
// new file) brings a new status line. The window is redrawn only when
// drawIntervalMs went by since it last was (twice that once a helper thread
// runs the waits, which draw themselves), or at once when drawNow, with the
// newest value and file; the first press of Cancel has put its own text on
// the status line, which no file's line covers. Nothing without a window.
void passToWindow(const ProgressReporter& reporter, bool force, bool drawNow, std::uint64_t now);

// While a blocking call holds the run: draws what was last passed on and is
// not shown yet, and the line under the bar (a stall shows as "waiting for
// the drive..."), each within its own interval.
void refreshWhileWaiting(std::uint64_t now);

// A phase before a run's question that may take long (listing a big tree).
// keepGoing pumps the host's messages at least every pumpIntervalMs, and once
// the phase has lasted countingWindowDelayMs it opens the progress window
// saying "Counting files...", whose Cancel then stops the phase; a short
// phase shows nothing. The window goes with the object, before the question.
constexpr std::uint64_t countingWindowDelayMs = 300;
class CountingWindow {
public:
    CountingWindow();
    ~CountingWindow();
    CountingWindow(const CountingWindow&) = delete;
    CountingWindow& operator=(const CountingWindow&) = delete;

    // False once Cancel was pressed in the window.
    [[nodiscard]] bool keepGoing();

private:
    Heartbeat heartbeat_;
    std::uint64_t showTick_ = 0;
    bool shown_ = false;
};

// Ends the run's helper thread (progress/helper_thread.h), gives the owner
// back the enabled state it had (activating it when it is enabled again),
// destroys the window and its font, and sets every field of progressWindow
// back to null/false.
void closeProgressWindow();

}  // namespace progress
