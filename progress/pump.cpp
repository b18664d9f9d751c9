#include "progress/pump.h"

namespace progress {

bool pumpMessages(HWND dialog) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            // Taking WM_QUIT off the queue would swallow the host's request to
            // end; it must still reach the host's own loop after the run.
            PostQuitMessage(static_cast<int>(message.wParam));
            return true;
        }
        // Dialog-style keys (Escape, Enter, Tab) for the modeless window.
        if (dialog != nullptr && IsDialogMessageW(dialog, &message)) continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return false;
}

namespace {

// A hook procedure is given nothing of ours: it finds the box being built
// here. The hooks are set on the host's thread alone, the one that builds.
ServedWhileBuilding* currentBuilding = nullptr;

}  // namespace

ServedWhileBuilding::ServedWhileBuilding(Clock clock) noexcept
    : clock_(clock), outer_(currentBuilding), nextPumpTick_(clock()) {
    currentBuilding = this;
    creating_ = SetWindowsHookExW(WH_CBT, &ServedWhileBuilding::creating, nullptr, GetCurrentThreadId());
    sending_ = SetWindowsHookExW(WH_CALLWNDPROC, &ServedWhileBuilding::sending, nullptr, GetCurrentThreadId());
}

ServedWhileBuilding::~ServedWhileBuilding() {
    if (sending_ != nullptr) UnhookWindowsHookEx(sending_);
    if (creating_ != nullptr) UnhookWindowsHookEx(creating_);
    currentBuilding = outer_;
}

void ServedWhileBuilding::serve() {
    ServedWhileBuilding* box = currentBuilding;
    if (box == nullptr || box->built_ || box->serving_) return;
    const std::uint64_t now = box->clock_();
    if (now < box->nextPumpTick_) return;
    box->serving_ = true;
    // Input and timers stay queued (a timer may look for the box, which is
    // not finished yet); everything else is served as the box's loop would.
    constexpr UINT served = (QS_POSTMESSAGE | QS_PAINT | QS_SENDMESSAGE) << 16;
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE | served)) {
        if (message.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(message.wParam));
            break;
        }
        DispatchMessageW(&message);
    }
    box->serving_ = false;
    box->nextPumpTick_ = box->clock_() + buildingPumpIntervalMs;
}

LRESULT CALLBACK ServedWhileBuilding::creating(int code, WPARAM wParam, LPARAM lParam) {
    if (currentBuilding != nullptr) {
        if (code == HCBT_ACTIVATE) {
            currentBuilding->built_ = true;
        } else if (code == HCBT_CREATEWND) {
            serve();
        }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

LRESULT CALLBACK ServedWhileBuilding::sending(int code, WPARAM wParam, LPARAM lParam) {
    // The box lays out its text and buttons with messages sent to them.
    if (code == HC_ACTION) serve();
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

}  // namespace progress
