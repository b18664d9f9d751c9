#include "progress/helper_thread.h"

#include <exception>

#include "progress/run.h"

namespace progress {

DWORD WINAPI HelperThread::main(void* self) {
    HelperThread& helper = *static_cast<HelperThread*>(self);
    for (;;) {
        AcquireSRWLockExclusive(&helper.lock_);
        while (!helper.callReady_) SleepConditionVariableSRW(&helper.changed_, &helper.lock_, INFINITE, 0);
        helper.callReady_ = false;
        const bool quit = helper.quit_;
        ReleaseSRWLockExclusive(&helper.lock_);
        if (quit) return 0;
        helper.result_ = (*helper.call_)();
        helper.error_ = GetLastError();
        AcquireSRWLockExclusive(&helper.lock_);
        helper.done_ = true;
        const bool wake = helper.doneEventWanted_;
        ReleaseSRWLockExclusive(&helper.lock_);
        WakeAllConditionVariable(&helper.changed_);
        if (wake) SetEvent(helper.callDone_.get());
    }
}

namespace {

std::int64_t counterNow() noexcept {
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

std::int64_t quietSpinTicks() noexcept {
    SYSTEM_INFO system{};
    GetSystemInfo(&system);
    LARGE_INTEGER frequency{};
    if (system.dwNumberOfProcessors < 2 || !QueryPerformanceFrequency(&frequency)) return 0;
    return frequency.QuadPart * quietSpinMicroseconds / 1000000;
}

}  // namespace

bool HelperThread::start() {
    if (thread_) return true;
    callDone_.reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    if (!callDone_) return false;
    quit_ = false;
    spinTicks_ = quietSpinTicks();
    thread_.reset(CreateThread(nullptr, 0, &HelperThread::main, this, 0, nullptr));
    return static_cast<bool>(thread_);
}

void HelperThread::handOver(const std::function<BOOL()>* call, bool quit) {
    AcquireSRWLockExclusive(&lock_);
    call_ = call;
    quit_ = quit;
    done_ = false;
    doneEventWanted_ = false;
    callReady_ = true;
    ReleaseSRWLockExclusive(&lock_);
    WakeAllConditionVariable(&changed_);
}

// True once the call has returned, spinning spinTicks_ at the most. The
// clock is read only now and then: each reading may be a call into Wine.
bool HelperThread::spinUntilDone() const noexcept {
    if (spinTicks_ <= 0) return false;
    const std::int64_t until = counterNow() + spinTicks_;
    for (;;) {
        for (int i = 0; i < 64; ++i) {
            if (done_.load(std::memory_order_acquire)) return true;
            YieldProcessor();
        }
        if (counterNow() >= until) return done_.load(std::memory_order_acquire);
    }
}

// Waits without pumping for about waitMs of real time. True when the call
// returned meanwhile; if not, it sets callDone_ when it returns.
bool HelperThread::waitQuietly(DWORD waitMs) {
    if (waitMs != 0 && spinUntilDone()) return true;
    AcquireSRWLockExclusive(&lock_);
    while (!done_ && waitMs != 0) {
        if (!SleepConditionVariableSRW(&changed_, &lock_, waitMs, 0)) break;
    }
    const bool done = done_;
    if (!done) doneEventWanted_ = true;
    ReleaseSRWLockExclusive(&lock_);
    return done;
}

void HelperThread::waitUntilDone() noexcept {
    AcquireSRWLockExclusive(&lock_);
    while (!done_) SleepConditionVariableSRW(&changed_, &lock_, INFINITE, 0);
    ReleaseSRWLockExclusive(&lock_);
}

// callDone_ may be left set by a call that returned just as a quiet wait
// ended, after its waiter had seen it done.
bool HelperThread::callHasReturned() {
    AcquireSRWLockExclusive(&lock_);
    const bool done = done_;
    ReleaseSRWLockExclusive(&lock_);
    return done;
}

// Pumps until the call on the helper thread has returned. A WM_QUIT found
// by the pump stays in the queue for the host's own loop, where every
// further pump would find it again at once: the rest of the wait is then
// spent without pumping, as the host is closing anyway.
void HelperThread::pumpUntilDone() {
    HANDLE done = callDone_.get();
    bool quitSeen = false;
    for (;;) {
        if (quitSeen) {
            waitUntilDone();
            return;
        }
        const DWORD woke = MsgWaitForMultipleObjectsEx(1, &done, waitSliceMs, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        if (woke == WAIT_OBJECT_0 && callHasReturned()) return;
        if (woke == WAIT_OBJECT_0 + 1) quitSeen = run_.pump();
        if (woke == WAIT_FAILED) quitSeen = true;
        // Also when messages keep arriving faster than the slice: the line
        // keeps its own time.
        run_.window().refreshWhileWaiting(run_.now());
    }
}

BOOL HelperThread::waitOnHelper(const std::function<BOOL()>& call, bool mayTakeLong) {
    busy_ = true;
    handOver(&call, false);
    std::exception_ptr thrown;
    try {
        // Drawn now, while the call runs: not after it, on the run's time.
        run_.window().refreshWhileWaiting(run_.now());
        // A call that may take long serves the host's messages at once, while
        // it runs, however soon it then ends.
        if (mayTakeLong && run_.pump()) {
            waitUntilDone();
        } else if (!waitQuietly(mayTakeLong ? 0 : quietWaitMs)) {
            pumpUntilDone();
        }
    } catch (...) {
        // The call still works on the caller's objects (its file handle),
        // which the unwinding is about to close.
        thrown = std::current_exception();
        waitUntilDone();
    }
    busy_ = false;
    call_ = nullptr;
    const BOOL result = result_;
    const DWORD error = error_;
    if (endWhenIdle_) end();
    if (thrown) std::rethrow_exception(thrown);
    SetLastError(error);
    return result;
}

BOOL HelperThread::runWhilePumping(const std::function<BOOL()>& call, std::uint64_t bytes) {
    if (!busy_ && start()) return waitOnHelper(call, bytes >= handOffBytes);
    return call();
}

void HelperThread::end() noexcept {
    if (busy_) {
        endWhenIdle_ = true;
        return;
    }
    if (thread_) {
        handOver(nullptr, true);
        WaitForSingleObject(thread_.get(), INFINITE);
    }
    thread_.reset();
    callDone_.reset();
    call_ = nullptr;
    result_ = FALSE;
    error_ = ERROR_SUCCESS;
    callReady_ = false;
    done_ = false;
    doneEventWanted_ = false;
    quit_ = false;
    endWhenIdle_ = false;
}

}  // namespace progress
