/*
 * A thread timer drives a scripted list of Cancel presses. Its ticks run while the thread
 * dispatches messages and lead to look(), which finds the window and its bar afresh, compares the
 * bar with the press now due and makes at most one press per tick. The timer callback receives no
 * object pointer, so a file-wide pointer to the live presser links the two. After the last press
 * the timer is stopped.
 */
#include "tools/standin/cancel_presser.h"

#include <commctrl.h>

#include "tools/standin/progress_window_view.h"

namespace standin {

namespace {

CancelPresser* current = nullptr;

constexpr UINT lookIntervalMs = 10;
// Beyond the double-click time, so that the window's clock, read a little
// later than ours, sees the full time too.
constexpr ULONGLONG pressSpacingMarginMs = 100;

BOOL CALLBACK findProgressWindow(HWND window, LPARAM param) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    if (wcscmp(name, progressWindowClass) != 0) return TRUE;
    *reinterpret_cast<HWND*>(param) = window;
    return FALSE;
}

std::wstring textOf(HWND window) {
    wchar_t text[256] = {};
    if (window != nullptr) GetWindowTextW(window, text, 256);
    return text;
}

}  // namespace

CancelPresser::CancelPresser(const std::vector<int>& atPermilles) {
    for (int at : atPermilles) presses_.push_back(CancelPress{at, -1, {}});
    current = this;
    if (!presses_.empty()) timer_ = SetTimer(nullptr, 0, lookIntervalMs, &CancelPresser::timerTick);
}

CancelPresser::~CancelPresser() {
    if (timer_ != 0) KillTimer(nullptr, timer_);
    current = nullptr;
}

void CALLBACK CancelPresser::timerTick(HWND, UINT, UINT_PTR, DWORD) {
    if (current != nullptr) current->look();
}

void CancelPresser::look() {
    if (next_ >= presses_.size()) return;
    HWND window = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), &findProgressWindow, reinterpret_cast<LPARAM>(&window));
    if (window == nullptr) return;
    HWND bar = FindWindowExW(window, nullptr, PROGRESS_CLASSW, nullptr);
    if (bar == nullptr) return;
    const int position = static_cast<int>(SendMessageW(bar, PBM_GETPOS, 0, 0));
    CancelPress& press = presses_[next_];
    if (position < press.atPermille) return;
    const ULONGLONG now = GetTickCount64();
    // With a double-click time of 500 ms, the second press waits until 600 ms after the first,
    // however far the bar has moved.
    if (next_ > 0 && now - lastPressTick_ < GetDoubleClickTime() + pressSpacingMarginMs) return;

    press.barPermille = position;
    press.status = textOf(GetDlgItem(window, progressStatusId));
    lastPressTick_ = now;
    ++next_;
    HWND button = GetDlgItem(window, IDCANCEL);
    // Posted, not sent: the window sees the click only when messages are next pumped, so the
    // status stored above is from before the press.
    PostMessageW(window, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(button));
    if (onPressed) onPressed(press);
    if (next_ >= presses_.size()) {
        KillTimer(nullptr, timer_);
        timer_ = 0;
    }
}

}  // namespace standin
