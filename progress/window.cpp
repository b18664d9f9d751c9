#include "progress/window.h"

#include <commctrl.h>

#include <optional>

#include "common/texts.h"
#include "common/ui.h"
#include "progress/helper_thread.h"
#include "progress/reporter.h"

namespace progress {

ProgressWindow progressWindow;

namespace {

// Client area and controls in units of a 96-dpi screen.
constexpr int designDpi = 96;
constexpr int clientWidth = 440;
constexpr int clientHeight = 136;
constexpr ControlBox statusTextBox{12, 12, 416, 20};
constexpr ControlBox barBox{12, 38, 416, 20};
// A row like the status line's, as far below the bar as the bar is below it.
constexpr ControlBox rateTextBox{12, 64, 416, 20};
constexpr ControlBox cancelButtonBox{340, 98, 88, 26};

constexpr DWORD statusTextStyle = WS_CHILD | WS_VISIBLE | SS_PATHELLIPSIS;     // 0x50008000
constexpr DWORD barStyle = WS_CHILD | WS_VISIBLE;                              // 0x50000000
constexpr DWORD rateTextStyle = WS_CHILD | WS_VISIBLE | SS_ENDELLIPSIS;        // 0x50004000
constexpr DWORD cancelButtonStyle = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON;  // 0x50010001

// The font record of the Vista-and-later layout (with iPaddedBorderWidth):
// older sizes are refused by current systems.
static_assert(sizeof(NONCLIENTMETRICSW) == 504, "NONCLIENTMETRICSW must have its Vista size");

ControlBox scaled(const ControlBox& box, int dpi) noexcept {
    return {MulDiv(box.left, dpi, designDpi), MulDiv(box.top, dpi, designDpi),
            MulDiv(box.width, dpi, designDpi), MulDiv(box.height, dpi, designDpi)};
}

int screenDpi() noexcept {
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return dpi;
}

HFONT createMessageFont() noexcept {
    // A failed read leaves the record zero; the font is then made from the
    // zero record, which gives the system's default font.
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof(metrics);
    SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0);
    return CreateFontIndirectW(&metrics.lfMessageFont);
}

void registerWindowClass() noexcept {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = progressWindowProc;
    windowClass.hInstance = common::moduleInstance();
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
    windowClass.lpszClassName = progressWindowClass;
    // Fails harmlessly from the second run on: the class is never
    // unregistered and the existing one is the same.
    RegisterClassExW(&windowClass);
}

RECT referenceRectangle(HWND owner) noexcept {
    RECT reference{};
    if (owner != nullptr && GetWindowRect(owner, &reference)) return reference;
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &reference, 0);
    return reference;
}

HWND createControl(const wchar_t* className, const wchar_t* text, DWORD style, int id,
                   const ControlBox& box) noexcept {
    return CreateWindowExW(0, className, text, style, box.left, box.top, box.width, box.height,
                           progressWindow.window.get(), reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                           common::moduleInstance(), nullptr);
}

// A double-click on Cancel, or two clicks that reach the window in one round
// of the pump, must not skip the safe first stage: a press counts only when
// the run went on since the last one that counted and the system's
// double-click time has passed.
bool countsAsNewPress() {
    if (progressWindow.presses == 0) return true;
    return progressWindow.pumpRound != progressWindow.lastPressRound &&
           tickSource() - progressWindow.lastPressTick >= GetDoubleClickTime();
}

void pressForStop(HWND window) {
    if (!countsAsNewPress()) return;
    ++progressWindow.presses;
    progressWindow.lastPressTick = tickSource();
    progressWindow.lastPressRound = progressWindow.pumpRound;
    // Stopping inside a file leaves its unwritten blocks on the disk, so the
    // natural first press lets the file finish; only a second one takes that
    // price for stopping at once.
    if (progressWindow.stopRequest == StopRequest::None) {
        progressWindow.stopRequest = StopRequest::AfterThisFile;
        SetWindowTextW(progressWindow.statusText, common::texts::stoppingStatusText);
        SetWindowTextW(GetDlgItem(window, cancelButtonId), common::texts::stopNowButtonText);
    } else {
        progressWindow.stopRequest = StopRequest::Now;
    }
}

// Rewrites the line under the bar, at most every rateLineIntervalMs and only
// when its text changed: under Wine a static control repaints on the spot.
void updateRateLine(std::uint64_t now) {
    ProgressWindow& shown = progressWindow;
    if (!shown.rateLineShown || now < shown.nextRateTick) return;
    std::wstring line = rateLine(shown.rate, now, shown.doneBytes, shown.totalBytes,
                                 shown.stopRequest != StopRequest::None);
    if (line != shown.rateLine) {
        SetWindowTextW(shown.rateText, line.c_str());
        shown.rateLine = std::move(line);
    }
    shown.nextRateTick = now + rateLineIntervalMs;
}

// Under Wine every bar move and status line is repainted on the spot (about
// a millisecond together), so they are drawn at most drawIntervalMs apart.
void draw(std::uint64_t now) {
    ProgressWindow& shown = progressWindow;
    if (shown.statusStale && shown.stopRequest == StopRequest::None) {
        SetWindowTextW(shown.statusText, shown.newestStatus.c_str());
    }
    shown.statusStale = false;
    if (shown.drawnPermille != shown.newestPermille) {
        SendMessageW(shown.bar, PBM_SETPOS, static_cast<WPARAM>(shown.newestPermille), 0);
        shown.drawnPermille = shown.newestPermille;
    }
    addRateSample(shown.rate, now, shown.doneBytes);
    updateRateLine(now);
    shown.nextDrawTick = now + drawIntervalMs;
}

}  // namespace

ProgressLayout progressLayout(int dpi) noexcept {
    return {MulDiv(clientWidth, dpi, designDpi), MulDiv(clientHeight, dpi, designDpi), scaled(statusTextBox, dpi),
            scaled(barBox, dpi), scaled(rateTextBox, dpi), scaled(cancelButtonBox, dpi)};
}

void passToWindow(const ProgressReporter& reporter, bool force, bool drawNow, std::uint64_t now) {
    ProgressWindow& shown = progressWindow;
    if (!shown.window) return;
    shown.newestPermille = reporter.lastPermille;
    shown.doneBytes = reporter.doneBytes;
    shown.totalBytes = reporter.totalBytes;
    if (force) {
        shown.newestStatus = statusLine(reporter.fileIndex, reporter.fileCount, reporter.sourceName);
        shown.statusStale = true;
    }
    shown.rateLineShown = true;
    // Once the run hands its waits to the helper thread, each wait draws
    // while the drive works (refreshWhileWaiting), off the run's own time:
    // under Wine a bar's move costs most of a millisecond. A pass draws only
    // when no wait has for a whole further interval.
    const std::uint64_t drawTick = shown.nextDrawTick + (helperThreadRunning() ? drawIntervalMs : 0);
    if (drawNow || now >= drawTick) draw(now);
}

void refreshWhileWaiting(std::uint64_t now) {
    // The last pass before a wait may have come too soon after a draw to be
    // drawn itself (the last block of a file, right before its final flush).
    if (progressWindow.window && progressWindow.newestPermille >= 0 && now >= progressWindow.nextDrawTick) {
        draw(now);
    }
}

void openProgressWindow() {
    progressWindow = ProgressWindow{};
    // Under Wine each window made here takes a few milliseconds.
    std::optional<ServedWhileBuilding> served(std::in_place);

    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    registerWindowClass();

    const ProgressLayout layout = progressLayout(screenDpi());
    progressWindow.font.reset(createMessageFont());

    RECT outer{0, 0, layout.clientWidth, layout.clientHeight};
    AdjustWindowRectEx(&outer, progressWindowStyle, FALSE, progressWindowExStyle);
    const int width = outer.right - outer.left;
    const int height = outer.bottom - outer.top;

    progressWindow.owner = common::messageOwner();
    const RECT reference = referenceRectangle(progressWindow.owner);
    const int left = reference.left + (reference.right - reference.left - width) / 2;
    const int top = reference.top + (reference.bottom - reference.top - height) / 2;

    progressWindow.window.reset(CreateWindowExW(progressWindowExStyle, progressWindowClass,
                                                common::texts::progressWindowTitle, progressWindowStyle, left, top,
                                                width, height, progressWindow.owner, nullptr,
                                                common::moduleInstance(), nullptr));
    // Without a window the run goes on unseen; the owner stays usable.
    if (!progressWindow.window) return;

    progressWindow.statusText =
        createControl(L"STATIC", L"", statusTextStyle, statusTextId, layout.statusText);
    progressWindow.bar = createControl(PROGRESS_CLASSW, L"", barStyle, barId, layout.bar);
    progressWindow.rateText = createControl(L"STATIC", L"", rateTextStyle, rateTextId, layout.rateText);
    HWND cancelButton =
        createControl(L"BUTTON", common::texts::cancelButtonText, cancelButtonStyle, cancelButtonId,
                      layout.cancelButton);

    const WPARAM font = reinterpret_cast<WPARAM>(progressWindow.font.get());
    SendMessageW(progressWindow.statusText, WM_SETFONT, font, TRUE);
    SendMessageW(progressWindow.rateText, WM_SETFONT, font, TRUE);
    SendMessageW(cancelButton, WM_SETFONT, font, TRUE);
    SendMessageW(progressWindow.bar, PBM_SETRANGE32, 0, barRange);

    // EnableWindow answers whether the window was disabled before.
    if (progressWindow.owner != nullptr) {
        progressWindow.reenableOwner = !EnableWindow(progressWindow.owner, FALSE);
    }
    ShowWindow(progressWindow.window.get(), SW_SHOW);
    served.reset();
    SetFocus(cancelButton);
    // Painted before the first file starts, not only at its first update.
    pumpMessages();
}

LRESULT CALLBACK progressWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // The close box, the system menu and Alt+F4 all arrive as WM_CLOSE. The
    // window stays up: the batch closes it when the run has stopped.
    if ((message == WM_COMMAND && LOWORD(wParam) == cancelButtonId) || message == WM_CLOSE) {
        pressForStop(window);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

CountingWindow::CountingWindow() : showTick_(tickSource() + countingWindowDelayMs) {}

CountingWindow::~CountingWindow() {
    if (shown_) closeProgressWindow();
}

bool CountingWindow::keepGoing() {
    if (!shown_ && tickSource() >= showTick_) {
        openProgressWindow();
        showPhase(common::texts::countingStatusText);
        shown_ = true;
    }
    heartbeat_.beat();
    return progressWindow.stopRequest == StopRequest::None;
}

void showPhase(const wchar_t* statusText) {
    if (!progressWindow.window) return;
    SetWindowTextW(progressWindow.statusText, statusText);
    // No phase but the files' has a rate to tell.
    progressWindow.rateLineShown = false;
    if (!progressWindow.rateLine.empty()) {
        SetWindowTextW(progressWindow.rateText, L"");
        progressWindow.rateLine.clear();
    }
}

void closeProgressWindow() {
    // The run's helper thread goes with it: this is the one step every way
    // out of a run takes.
    endHelperThread();
    HWND owner = progressWindow.owner;
    // Enabled before the window goes, so the system can hand activation back
    // to the owner rather than to another application. An owner that was
    // disabled already (under a box of the host's) stays so.
    const bool reenable = owner != nullptr && progressWindow.reenableOwner;
    if (reenable) EnableWindow(owner, TRUE);
    progressWindow.window.reset();
    progressWindow.font.reset();
    if (reenable) SetActiveWindow(owner);
    progressWindow = ProgressWindow{};
}

}  // namespace progress
