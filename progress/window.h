#pragma once
// The small modeless window that shows a batch run's progress and offers
// Cancel. It lives on the host's user-interface thread and only receives
// messages while the run pumps them; its one effect on the run is the stop
// its presses ask for.

#include <windows.h>

#include <cstdint>
#include <string>

#include "common/handle.h"
#include "progress/pump.h"
#include "progress/rate.h"
#include "progress/reporter.h"

namespace progress {

class Run;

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

// What the user asked of one run; the run's StopToken reads it.
struct StopState {
    StopRequest request = StopRequest::None;
    std::uint32_t presses = 0;  // presses of the window that counted (a double-click is one)
};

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

// The run's progress window, closed until open() and after close(). Its
// only effect on the run is the stop it writes through its presses; it
// shows what the run's reporter passes on to it.
class ProgressWindow final : public ProgressSink {
public:
    ProgressWindow(Run& run, StopState& stop) noexcept : run_(run), stop_(stop) {}
    ~ProgressWindow() override { close(); }
    ProgressWindow(const ProgressWindow&) = delete;
    ProgressWindow& operator=(const ProgressWindow&) = delete;

    // Opens the window centred on the active window's root owner (disabling
    // that owner) or on the work area. A previous stop request is cleared.
    // When the window cannot be created, it stays closed and nothing is
    // disabled.
    void open();

    // Gives the owner back the enabled state it had (activating it when it
    // is enabled again), destroys the window and its font, and clears the
    // run's stop request: the window is closed as before open().
    void close() noexcept;

    // The window and its controls; null while closed (a control that could
    // not be created is null too).
    HWND handle() const noexcept { return window_.get(); }
    HWND owner() const noexcept { return owner_; }
    HWND statusText() const noexcept { return statusText_; }
    HWND bar() const noexcept { return bar_; }
    HWND rateText() const noexcept { return rateText_; }
    HFONT font() const noexcept { return font_.get(); }

    // Puts a phase's text on the status line (when the window exists) and
    // empties the line under the bar; the next file's forced update replaces
    // it.
    void showPhase(const wchar_t* statusText);

    // The reporter's newest figures, passed on to the window: a forced pass
    // (a new file) brings a new status line. The window is redrawn only when
    // drawIntervalMs went by since it last was (twice that once a helper
    // thread runs the waits, which draw themselves), with the newest value
    // and file; the first press of Cancel has put its own text on the status
    // line, which no file's line covers. Small files pass on several times
    // each (a new file, a moved bar, before each flush): a pump on every pass
    // cost a run of them a twentieth of its time under Wine, so a pass pumps
    // the host's messages only when pumpIntervalMs went by since the last
    // such pump, also without a window. The stop comes from the presses
    // alone: the answer is always false.
    bool pass(const ProgressReporter& figures, bool force, std::uint64_t now) override;

    // Shows the newest value and file now, whatever the time, and lets the
    // window paint: the run's final state is on screen before it closes.
    void drawLatest(const ProgressReporter& figures) override;

    // While a blocking call holds the run: draws what was last passed on and
    // is not shown yet, and the line under the bar (a stall shows as
    // "waiting for the drive..."), each within its own interval.
    void refreshWhileWaiting(std::uint64_t now);

    // A round of the run's pump begins: presses handled in one round were
    // queued together while the thread was busy (a double-click on a window
    // that could not answer), and count as one.
    void pumpRoundBegins() noexcept {
        if (window_) ++pumpRound_;
    }

private:
    // Cancel (id 2, also reached by Escape) and every way of closing the
    // window only press for a stop: the first press asks to stop after the
    // current file (the status line and the button say so), any later one
    // to stop at once. A press within the double-click time of the last
    // one, or handled in the same round of the pump, is the same press. The
    // window stays until close().
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    HWND build();
    HWND createControl(const wchar_t* className, const wchar_t* text, DWORD style, int id,
                       const ControlBox& box) noexcept;
    bool countsAsNewPress();
    void pressForStop(HWND window);
    void show(const ProgressReporter& figures, bool force, bool drawNow, std::uint64_t now);
    void updateRateLine(std::uint64_t now);
    void draw(std::uint64_t now);

    // The procedure is given the window's handle alone, and keeping a
    // pointer in the window's own data would take calls the plugin does not
    // import otherwise: the one window open (the erase claim lets one run
    // at a time show one) is found here.
    static inline ProgressWindow* opened_ = nullptr;

    Run& run_;
    StopState& stop_;

    common::UniqueWindow window_;  // destroying it destroys its controls too
    HWND owner_ = nullptr;         // disabled while the window is open
    bool reenableOwner_ = false;   // the owner was enabled before the window disabled it
    HWND statusText_ = nullptr;
    HWND bar_ = nullptr;           // range 0..1000
    HWND rateText_ = nullptr;      // the line under the bar: rate and time left
    common::UniqueFont font_;
    // When the last press that counted came: by the clock, and by the round
    // of the message pump that handled it.
    std::uint64_t lastPressTick_ = 0;
    std::uint64_t lastPressRound_ = 0;
    std::uint64_t pumpRound_ = 0;     // rounds of the run's pump while the window is open
    std::uint64_t nextPumpTick_ = 0;  // from here a pass pumps the host's messages

    // The newest figures the run passed on, and what of them is drawn; a
    // wait draws from them too. Ticks of the run's clock, 0 = at once.
    std::int32_t newestPermille_ = -1;  // -1: nothing passed on yet
    std::uint64_t doneBytes_ = 0;
    std::uint64_t totalBytes_ = 0;
    std::wstring newestStatus_;         // the newest file's status line
    bool statusStale_ = false;          // newestStatus_ is not shown yet
    std::int32_t drawnPermille_ = -1;   // what the bar shows
    std::uint64_t nextDrawTick_ = 0;    // from here the window may be redrawn
    // The line under the bar: the bytes the bar follows over time, and what
    // the line says.
    RateEstimate rate_;
    bool rateLineShown_ = false;        // the line is in use (the files are being erased)
    std::uint64_t nextRateTick_ = 0;    // from here the line may be rewritten
    std::wstring rateLine_;
};

}  // namespace progress
