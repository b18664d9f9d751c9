#include "progress/helper_thread.h"

#include <exception>

#include "common/handle.h"
#include "progress/pump.h"
#include "progress/window.h"

namespace progress {

namespace {

// The one helper thread of a run and the call it is given. The host's thread
// writes the call before it sets callReady and reads the result once done
// is set; the lock orders the two threads' memory. The event is set only for
// a host's thread that went on to pump.
struct HelperThread {
    common::UniqueKernelObject thread;
    common::UniqueKernelObject callDone;  // auto-reset: the call has returned, to a waiter that pumps
    SRWLOCK lock = SRWLOCK_INIT;
    CONDITION_VARIABLE changed = CONDITION_VARIABLE_INIT;
    BlockingCall call = nullptr;
    void* context = nullptr;
    BOOL result = FALSE;
    DWORD error = ERROR_SUCCESS;
    bool callReady = false;        // under lock: a call (or quit) is there
    bool done = false;             // under lock: the call has returned
    bool doneEventWanted = false;  // under lock: the host's thread pumps until callDone
    bool quit = false;
    bool busy = false;         // a call is on the thread now
    bool endWhenIdle = false;  // endHelperThread came during a wait
};

HelperThread helper;

DWORD WINAPI helperMain(void*) {
    for (;;) {
        AcquireSRWLockExclusive(&helper.lock);
        while (!helper.callReady) SleepConditionVariableSRW(&helper.changed, &helper.lock, INFINITE, 0);
        helper.callReady = false;
        const bool quit = helper.quit;
        ReleaseSRWLockExclusive(&helper.lock);
        if (quit) return 0;
        helper.result = helper.call(helper.context);
        helper.error = GetLastError();
        AcquireSRWLockExclusive(&helper.lock);
        helper.done = true;
        const bool wake = helper.doneEventWanted;
        ReleaseSRWLockExclusive(&helper.lock);
        WakeAllConditionVariable(&helper.changed);
        if (wake) SetEvent(helper.callDone.get());
    }
}

void handToHelper(BlockingCall call, void* context, bool quit) {
    AcquireSRWLockExclusive(&helper.lock);
    helper.call = call;
    helper.context = context;
    helper.quit = quit;
    helper.done = false;
    helper.doneEventWanted = false;
    helper.callReady = true;
    ReleaseSRWLockExclusive(&helper.lock);
    WakeAllConditionVariable(&helper.changed);
}

bool startHelperThread() {
    if (helper.thread) return true;
    helper.callDone.reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    if (!helper.callDone) return false;
    helper.quit = false;
    helper.thread.reset(CreateThread(nullptr, 0, helperMain, nullptr, 0, nullptr));
    return static_cast<bool>(helper.thread);
}

// Waits without pumping for about waitMs of real time, as long as the call
// would have held this thread had it run here. True when the call returned;
// if not, it sets callDone when it returns.
bool waitQuietly(DWORD waitMs) {
    AcquireSRWLockExclusive(&helper.lock);
    while (!helper.done && waitMs != 0) {
        if (!SleepConditionVariableSRW(&helper.changed, &helper.lock, waitMs, 0)) break;
    }
    const bool done = helper.done;
    if (!done) helper.doneEventWanted = true;
    ReleaseSRWLockExclusive(&helper.lock);
    return done;
}

void waitUntilDone() noexcept {
    AcquireSRWLockExclusive(&helper.lock);
    while (!helper.done) SleepConditionVariableSRW(&helper.changed, &helper.lock, INFINITE, 0);
    ReleaseSRWLockExclusive(&helper.lock);
}

// callDone may be left set by a call that returned just as a quiet wait
// ended, after its waiter had seen it done.
bool callHasReturned() {
    AcquireSRWLockExclusive(&helper.lock);
    const bool done = helper.done;
    ReleaseSRWLockExclusive(&helper.lock);
    return done;
}

// Pumps until the call on the helper thread has returned. A WM_QUIT found
// by the pump stays in the queue for the host's own loop, where every
// further pump would find it again at once: the rest of the wait is then
// spent without pumping, as the host is closing anyway.
void pumpUntilDone() {
    HANDLE done = helper.callDone.get();
    bool quitSeen = false;
    for (;;) {
        if (quitSeen) {
            waitUntilDone();
            return;
        }
        const DWORD woke = MsgWaitForMultipleObjectsEx(1, &done, waitSliceMs, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        if (woke == WAIT_OBJECT_0 && callHasReturned()) return;
        if (woke == WAIT_OBJECT_0 + 1) quitSeen = pumpMessages();
        if (woke == WAIT_FAILED) quitSeen = true;
        // Also when messages keep arriving faster than the slice: the line
        // keeps its own time.
        refreshWhileWaiting(tickSource());
    }
}

BOOL waitOnHelper(BlockingCall call, void* context, bool mayTakeLong) {
    helper.busy = true;
    handToHelper(call, context, false);
    std::exception_ptr thrown;
    try {
        // Drawn now, while the call runs: not after it, on the run's time.
        refreshWhileWaiting(tickSource());
        if (!waitQuietly(mayTakeLong ? 0 : quietWaitMs)) pumpUntilDone();
    } catch (...) {
        // The call still works on the caller's objects (its file handle),
        // which the unwinding is about to close.
        thrown = std::current_exception();
        waitUntilDone();
    }
    helper.busy = false;
    const BOOL result = helper.result;
    const DWORD error = helper.error;
    if (helper.endWhenIdle) endHelperThread();
    if (thrown) std::rethrow_exception(thrown);
    SetLastError(error);
    return result;
}

}  // namespace

BOOL runWhilePumping(BlockingCall call, void* context, std::uint64_t bytes) {
    if (!helper.busy && startHelperThread()) return waitOnHelper(call, context, bytes >= handOffBytes);
    return call(context);
}

void endHelperThread() noexcept {
    if (helper.busy) {
        helper.endWhenIdle = true;
        return;
    }
    if (helper.thread) {
        handToHelper(nullptr, nullptr, true);
        WaitForSingleObject(helper.thread.get(), INFINITE);
    }
    helper = HelperThread{};
}

bool helperThreadRunning() noexcept { return static_cast<bool>(helper.thread); }

}  // namespace progress
