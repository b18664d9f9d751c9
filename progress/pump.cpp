#include "progress/pump.h"

#include "progress/window.h"

namespace progress {

TickSource tickSource = preciseTickCount;

ULONGLONG WINAPI preciseTickCount() {
    static const LONGLONG ticksPerSecond = [] {
        LARGE_INTEGER frequency{};
        QueryPerformanceFrequency(&frequency);
        return frequency.QuadPart;
    }();
    LARGE_INTEGER counter{};
    QueryPerformanceCounter(&counter);
    // In two steps: counter * 1000 would overflow after about 30 years of a
    // 10 MHz counter, the whole seconds first keep every digit.
    const LONGLONG seconds = counter.QuadPart / ticksPerSecond;
    const LONGLONG rest = counter.QuadPart % ticksPerSecond;
    return static_cast<ULONGLONG>(seconds * 1000 + rest * 1000 / ticksPerSecond);
}

bool pumpMessages() {
    // A press handled in this round and one handled in the last are two
    // presses only when the run went on between them.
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
