#pragma once
// The small modeless window that shows a batch run's progress and offers
// Cancel. It lives on the host's user-interface thread and only receives
// messages while the reporter pumps them; its one effect on the run is
// progressWindow.stopRequest.

#include <windows.h>

#include <cstdint>

#include "progress/reporter.h"

namespace progress {

inline constexpr wchar_t progressWindowClass[] = L"ShredmoorProgress";
inline constexpr wchar_t progressWindowTitle[] = L"Shredmoor - erasing";
// A popup with caption, border and system menu (WS_POPUPWINDOW | WS_DLGFRAME),
// hidden at creation; a dialog frame outside.
constexpr DWORD progressWindowStyle = 0x80C80000;
constexpr DWORD progressWindowExStyle = WS_EX_DLGMODALFRAME;
constexpr int statusTextId = 100;
constexpr int barId = 101;
constexpr int cancelButtonId = IDCANCEL;  // so Escape sends the same command as a click
constexpr int barRange = 1000;            // thousandths of the run
// What the window says once the first press asked the run to stop after the
// current file.
inline constexpr wchar_t stoppingStatusText[] = L"Stopping after this file...";
inline constexpr wchar_t stopNowButtonText[] = L"Stop now";
// What the window says while the run reads sizes and lists folders before the
// first file, and while it removes the folders the erase emptied.
inline constexpr wchar_t countingStatusText[] = L"Counting files...";
inline constexpr wchar_t removingFoldersStatusText[] = L"Removing folders...";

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

// Puts a phase's text on the status line (when the window exists); the next
// file's forced update replaces it.
void showPhase(const wchar_t* statusText);

// A phase before a run's question that may take long (listing a big tree).
// keepGoing pumps the host's messages at least every passIntervalMs, and once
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

// Gives the owner back the enabled state it had (activating it when it is
// enabled again), destroys the window and its font, and sets every field of
// progressWindow back to null/false.
void closeProgressWindow();

}  // namespace progress
