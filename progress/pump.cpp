#include "progress/pump.h"

#include "progress/window.h"

namespace progress {

TickSource tickSource = common::preciseTickCount;

bool pumpMessages() {
    // Presses handled in one round were queued together while the thread was
    // busy (a double-click on a window that could not answer): they count
    // as one.
    if (progressWindow.window) ++progressWindow.pumpRound;
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            // Taking WM_QUIT off the queue would swallow the host's request to
            // end; it must still reach the host's own loop after the run.
            PostQuitMessage(static_cast<int>(message.wParam));
            return true;
        }
        // Dialog-style keys (Escape, Enter, Tab) for the modeless window.
        if (progressWindow.window && IsDialogMessageW(progressWindow.window.get(), &message)) continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return false;
}

void Heartbeat::beat() {
    const std::uint64_t now = tickSource();
    if (now < nextPumpTick_) return;
    pumpMessages();
    nextPumpTick_ = now + passIntervalMs;
}

}  // namespace progress
