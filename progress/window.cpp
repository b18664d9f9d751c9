#include "progress/window.h"

#include <commctrl.h>

#include <utility>

#include "common/texts.h"
#include "common/ui.h"
#include "progress/run.h"

namespace progress {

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

void registerWindowClass(WNDPROC procedure) noexcept {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = procedure;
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

}  // namespace

ProgressLayout progressLayout(int dpi) noexcept {
    return {MulDiv(clientWidth, dpi, designDpi), MulDiv(clientHeight, dpi, designDpi), scaled(statusTextBox, dpi),
            scaled(barBox, dpi), scaled(rateTextBox, dpi), scaled(cancelButtonBox, dpi)};
}

HWND ProgressWindow::createControl(const wchar_t* className, const wchar_t* text, DWORD style, int id,
                                   const ControlBox& box) noexcept {
    return CreateWindowExW(0, className, text, style, box.left, box.top, box.width, box.height, window_.get(),
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), common::moduleInstance(), nullptr);
}

// A double-click on Cancel, or two clicks that reach the window in one round
// of the pump, must not skip the safe first stage: a press counts only when
// the run went on since the last one that counted and the system's
// double-click time has passed.
bool ProgressWindow::countsAsNewPress() {
    if (stop_.presses == 0) return true;
    return pumpRound_ != lastPressRound_ && run_.now() - lastPressTick_ >= GetDoubleClickTime();
}

void ProgressWindow::pressForStop(HWND window) {
    if (!countsAsNewPress()) return;
    ++stop_.presses;
    lastPressTick_ = run_.now();
    lastPressRound_ = pumpRound_;
    // Stopping inside a file leaves its unwritten blocks on the disk, so the
    // natural first press lets the file finish; only a second one takes that
    // price for stopping at once.
    if (stop_.request == StopRequest::None) {
        stop_.request = StopRequest::AfterThisFile;
        SetWindowTextW(statusText_, common::texts::stoppingStatusText);
        SetWindowTextW(GetDlgItem(window, cancelButtonId), common::texts::stopNowButtonText);
    } else {
        stop_.request = StopRequest::Now;
    }
}

// Rewrites the line under the bar, at most every rateLineIntervalMs and only
// when its text changed: under Wine a static control repaints on the spot.
void ProgressWindow::updateRateLine(std::uint64_t now) {
    if (!rateLineShown_ || now < nextRateTick_) return;
    std::wstring line = rateLine(rate_, now, doneBytes_, totalBytes_, stop_.request != StopRequest::None);
    if (line != rateLine_) {
        SetWindowTextW(rateText_, line.c_str());
        rateLine_ = std::move(line);
    }
    nextRateTick_ = now + rateLineIntervalMs;
}

// Under Wine every bar move and status line is repainted on the spot (about
// a millisecond together), so they are drawn at most drawIntervalMs apart.
void ProgressWindow::draw(std::uint64_t now) {
    if (statusStale_ && stop_.request == StopRequest::None) SetWindowTextW(statusText_, newestStatus_.c_str());
    statusStale_ = false;
    if (drawnPermille_ != newestPermille_) {
        SendMessageW(bar_, PBM_SETPOS, static_cast<WPARAM>(newestPermille_), 0);
        drawnPermille_ = newestPermille_;
    }
    addRateSample(rate_, now, doneBytes_);
    updateRateLine(now);
    nextDrawTick_ = now + drawIntervalMs;
}

void ProgressWindow::show(const ProgressReporter& figures, bool force, bool drawNow, std::uint64_t now) {
    if (!window_) return;
    newestPermille_ = figures.lastPermille;
    doneBytes_ = figures.doneBytes;
    totalBytes_ = figures.totalBytes;
    if (force) {
        newestStatus_ = statusLine(figures.fileIndex, figures.fileCount, figures.sourceName);
        statusStale_ = true;
    }
    rateLineShown_ = true;
    // Once the run hands its waits to the helper thread, each wait draws
    // while the drive works (refreshWhileWaiting), off the run's own time:
    // under Wine a bar's move costs most of a millisecond. A pass draws only
    // when no wait has for a whole further interval.
    const std::uint64_t drawTick = nextDrawTick_ + (run_.helper().running() ? drawIntervalMs : 0);
    if (drawNow || now >= drawTick) draw(now);
}

bool ProgressWindow::pass(const ProgressReporter& figures, bool force, std::uint64_t now) {
    show(figures, force, false, now);
    if (now >= nextPumpTick_) {
        run_.pump();
        nextPumpTick_ = now + pumpIntervalMs;
    }
    return false;
}

void ProgressWindow::drawLatest(const ProgressReporter& figures) {
    if (!window_) return;
    show(figures, false, true, run_.now());
    // Painted now, not only once the window is gone.
    run_.pump();
}

void ProgressWindow::refreshWhileWaiting(std::uint64_t now) {
    // The last pass before a wait may have come too soon after a draw to be
    // drawn itself (the last block of a file, right before its final flush).
    if (window_ && newestPermille_ >= 0 && now >= nextDrawTick_) draw(now);
}

// Builds the window and its controls, and disables the owner; answers the
// Cancel button (null without a window).
HWND ProgressWindow::build() {
    // Under Wine each window made here takes a few milliseconds.
    const ServedWhileBuilding served(run_.clock());

    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    registerWindowClass(&ProgressWindow::procedure);

    const ProgressLayout layout = progressLayout(screenDpi());
    font_.reset(createMessageFont());

    RECT outer{0, 0, layout.clientWidth, layout.clientHeight};
    AdjustWindowRectEx(&outer, progressWindowStyle, FALSE, progressWindowExStyle);
    const int width = outer.right - outer.left;
    const int height = outer.bottom - outer.top;

    owner_ = common::messageOwner();
    const RECT reference = referenceRectangle(owner_);
    const int left = reference.left + (reference.right - reference.left - width) / 2;
    const int top = reference.top + (reference.bottom - reference.top - height) / 2;

    opened_ = this;
    window_.reset(CreateWindowExW(progressWindowExStyle, progressWindowClass, common::texts::progressWindowTitle,
                                  progressWindowStyle, left, top, width, height, owner_, nullptr,
                                  common::moduleInstance(), nullptr));
    // Without a window the run goes on unseen; the owner stays usable.
    if (!window_) {
        opened_ = nullptr;
        return nullptr;
    }

    statusText_ = createControl(L"STATIC", L"", statusTextStyle, statusTextId, layout.statusText);
    bar_ = createControl(PROGRESS_CLASSW, L"", barStyle, barId, layout.bar);
    rateText_ = createControl(L"STATIC", L"", rateTextStyle, rateTextId, layout.rateText);
    HWND cancelButton =
        createControl(L"BUTTON", common::texts::cancelButtonText, cancelButtonStyle, cancelButtonId, layout.cancelButton);

    const WPARAM font = reinterpret_cast<WPARAM>(font_.get());
    SendMessageW(statusText_, WM_SETFONT, font, TRUE);
    SendMessageW(rateText_, WM_SETFONT, font, TRUE);
    SendMessageW(cancelButton, WM_SETFONT, font, TRUE);
    SendMessageW(bar_, PBM_SETRANGE32, 0, barRange);

    // EnableWindow answers whether the window was disabled before.
    if (owner_ != nullptr) reenableOwner_ = !EnableWindow(owner_, FALSE);
    ShowWindow(window_.get(), SW_SHOW);
    return cancelButton;
}

void ProgressWindow::open() {
    close();
    HWND cancelButton = build();
    if (cancelButton == nullptr) return;
    SetFocus(cancelButton);
    // Painted before the first file starts, not only at its first update.
    run_.pump();
}

LRESULT CALLBACK ProgressWindow::procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    ProgressWindow* shown = opened_;
    // The close box, the system menu and Alt+F4 all arrive as WM_CLOSE. The
    // window stays up: the run closes it when it has stopped.
    if (shown != nullptr && ((message == WM_COMMAND && LOWORD(wParam) == cancelButtonId) || message == WM_CLOSE)) {
        shown->pressForStop(window);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

void ProgressWindow::showPhase(const wchar_t* statusText) {
    if (!window_) return;
    SetWindowTextW(statusText_, statusText);
    // No phase but the files' has a rate to tell.
    rateLineShown_ = false;
    if (!rateLine_.empty()) {
        SetWindowTextW(rateText_, L"");
        rateLine_.clear();
    }
}

void ProgressWindow::close() noexcept {
    HWND owner = owner_;
    // Enabled before the window goes, so the system can hand activation back
    // to the owner rather than to another application. An owner that was
    // disabled already (under a box of the host's) stays so.
    const bool reenable = owner != nullptr && reenableOwner_;
    if (reenable) EnableWindow(owner, TRUE);
    window_.reset();
    if (opened_ == this) opened_ = nullptr;
    font_.reset();
    if (reenable) SetActiveWindow(owner);
    owner_ = nullptr;
    reenableOwner_ = false;
    statusText_ = bar_ = rateText_ = nullptr;
    lastPressTick_ = lastPressRound_ = pumpRound_ = 0;
    nextPumpTick_ = 0;
    newestPermille_ = drawnPermille_ = -1;
    doneBytes_ = totalBytes_ = 0;
    newestStatus_.clear();
    statusStale_ = false;
    nextDrawTick_ = 0;
    rate_ = RateEstimate{};
    rateLineShown_ = false;
    nextRateTick_ = 0;
    rateLine_.clear();
    stop_ = StopState{};
}

}  // namespace progress
