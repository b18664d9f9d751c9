#include "progress/helper_thread.h"

#include <exception>

#include "common/handle.h"
#include "progress/pump.h"
#include "progress/window.h"

namespace progress {

TickSource callTimer = common::preciseTickCount;

namespace {

// The one helper thread of a run and the call it is given. The host's thread
// writes the call before it sets callReady and reads the result after
// callDone; the events order the two threads' memory.
struct HelperThread {
    common::UniqueKernelObject thread;
    common::UniqueKernelObject callReady;  // auto-reset: a call (or quit) is there
    common::UniqueKernelObject callDone;   // auto-reset: the call has returned
    BlockingCall call = nullptr;
    void* context = nullptr;
    BOOL result = FALSE;
    DWORD error = ERROR_SUCCESS;
    std::uint64_t tookMs = 0;
    bool quit = false;
    bool busy = false;            // a call is on the thread now
    bool endWhenIdle = false;     // endHelperThread came during a wait
    bool lastCallSlow = false;    // the run's last call took slowCallMs or more
};

HelperThread helper;

// The call's own time, by callTimer whatever clock the run uses: it judges
// the drive, not the run's pacing.
BOOL timedCall(BlockingCall call, void* context, DWORD& error, std::uint64_t& tookMs) {
    const std::uint64_t started = callTimer();
    const BOOL result = call(context);
    error = GetLastError();
    tookMs = callTimer() - started;
    return result;
}

DWORD WINAPI helperMain(void*) {
    for (;;) {
        WaitForSingleObject(helper.callReady.get(), INFINITE);
        if (helper.quit) return 0;
        helper.result = timedCall(helper.call, helper.context, helper.error, helper.tookMs);
        SetEvent(helper.callDone.get());
    }
}

bool startHelperThread() {
    if (helper.thread) return true;
    helper.callReady.reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    helper.callDone.reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    if (!helper.callReady || !helper.callDone) return false;
    helper.quit = false;
    helper.thread.reset(CreateThread(nullptr, 0, helperMain, nullptr, 0, nullptr));
    return static_cast<bool>(helper.thread);
}

// Pumps until the call on the helper thread has returned. A WM_QUIT found
// by the pump stays in the queue for the host's own loop, where every
// further pump would find it again at once: the rest of the wait is then
// spent without pumping, as the host is closing anyway.
void pumpUntilDone() {
    HANDLE done = helper.callDone.get();
    bool quitSeen = false;
    // Drawn now, while the call runs: not after it, on the run's time.
    refreshWhileWaiting(tickSource());
    for (;;) {
        if (quitSeen) {
            WaitForSingleObject(done, INFINITE);
            return;
        }
        const DWORD woke = MsgWaitForMultipleObjectsEx(1, &done, waitSliceMs, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        if (woke == WAIT_OBJECT_0) return;
        if (woke == WAIT_OBJECT_0 + 1) quitSeen = pumpMessages();
        if (woke == WAIT_FAILED) quitSeen = true;
        // Also when messages keep arriving faster than the slice: the line
        // keeps its own time.
        refreshWhileWaiting(tickSource());
    }
}

BOOL waitOnHelper(BlockingCall call, void* context) {
    helper.call = call;
    helper.context = context;
    helper.busy = true;
    SetEvent(helper.callReady.get());
    std::exception_ptr thrown;
    try {
        pumpUntilDone();
    } catch (...) {
        // The call still works on the caller's objects (its file handle),
        // which the unwinding is about to close.
        thrown = std::current_exception();
        WaitForSingleObject(helper.callDone.get(), INFINITE);
    }
    helper.busy = false;
    helper.lastCallSlow = helper.tookMs >= slowCallMs;
    const BOOL result = helper.result;
    const DWORD error = helper.error;
    if (helper.endWhenIdle) endHelperThread();
    if (thrown) std::rethrow_exception(thrown);
    SetLastError(error);
    return result;
}

}  // namespace

BOOL runWhilePumping(BlockingCall call, void* context, std::uint64_t bytes) {
    const bool mayTakeLong = bytes >= handOffBytes || helper.lastCallSlow;
    if (mayTakeLong && !helper.busy && startHelperThread()) return waitOnHelper(call, context);
    DWORD error = ERROR_SUCCESS;
    std::uint64_t tookMs = 0;
    const BOOL result = timedCall(call, context, error, tookMs);
    helper.lastCallSlow = tookMs >= slowCallMs;
    SetLastError(error);
    return result;
}

void endHelperThread() noexcept {
    if (helper.busy) {
        helper.endWhenIdle = true;
        return;
    }
    if (helper.thread) {
        helper.quit = true;
        SetEvent(helper.callReady.get());
        WaitForSingleObject(helper.thread.get(), INFINITE);
    }
    helper = HelperThread{};
}

bool helperThreadRunning() noexcept { return static_cast<bool>(helper.thread); }

}  // namespace progress
