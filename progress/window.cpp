#include "progress/window.h"

#include <commctrl.h>

#include "common/ui.h"
#include "progress/reporter.h"

namespace progress {

namespace {

// Client area and controls in units of a 96-dpi screen.
constexpr int designDpi = 96;
constexpr int clientWidth = 440;
constexpr int clientHeight = 110;
constexpr ControlBox statusTextBox{12, 12, 416, 20};
constexpr ControlBox barBox{12, 38, 416, 20};
constexpr ControlBox cancelButtonBox{340, 72, 88, 26};

constexpr DWORD statusTextStyle = WS_CHILD | WS_VISIBLE | SS_PATHELLIPSIS;     // 0x50008000
constexpr DWORD barStyle = WS_CHILD | WS_VISIBLE;                              // 0x50000000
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
        SetWindowTextW(progressWindow.statusText, stoppingStatusText);
        SetWindowTextW(GetDlgItem(window, cancelButtonId), stopNowButtonText);
    } else {
        progressWindow.stopRequest = StopRequest::Now;
    }
}

}  // namespace

ProgressLayout progressLayout(int dpi) noexcept {
    return {MulDiv(clientWidth, dpi, designDpi), MulDiv(clientHeight, dpi, designDpi),
            scaled(statusTextBox, dpi), scaled(barBox, dpi), scaled(cancelButtonBox, dpi)};
}

void openProgressWindow() {
    progressWindow = ProgressWindow{};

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
                                                progressWindowTitle, progressWindowStyle, left, top,
                                                width, height, progressWindow.owner, nullptr,
                                                common::moduleInstance(), nullptr));
    // Without a window the run goes on unseen; the owner stays usable.
    if (!progressWindow.window) return;

    progressWindow.statusText =
        createControl(L"STATIC", L"", statusTextStyle, statusTextId, layout.statusText);
    progressWindow.bar = createControl(PROGRESS_CLASSW, L"", barStyle, barId, layout.bar);
    HWND cancelButton =
        createControl(L"BUTTON", L"Cancel", cancelButtonStyle, cancelButtonId, layout.cancelButton);

    const WPARAM font = reinterpret_cast<WPARAM>(progressWindow.font.get());
    SendMessageW(progressWindow.statusText, WM_SETFONT, font, TRUE);
    SendMessageW(cancelButton, WM_SETFONT, font, TRUE);
    SendMessageW(progressWindow.bar, PBM_SETRANGE32, 0, barRange);

    // EnableWindow answers whether the window was disabled before.
    if (progressWindow.owner != nullptr) {
        progressWindow.reenableOwner = !EnableWindow(progressWindow.owner, FALSE);
    }
    ShowWindow(progressWindow.window.get(), SW_SHOW);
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
        showPhase(countingStatusText);
        shown_ = true;
    }
    heartbeat_.beat();
    return progressWindow.stopRequest == StopRequest::None;
}

void showPhase(const wchar_t* statusText) {
    if (progressWindow.window) SetWindowTextW(progressWindow.statusText, statusText);
}

void closeProgressWindow() {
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
