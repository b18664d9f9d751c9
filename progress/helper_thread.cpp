#include "progress/helper_thread.h"

#include <exception>

#include "progress/run.h"

namespace progress {

BOOL HelperThread::timedCall(const std::function<BOOL()>& call, DWORD& error, std::uint64_t& tookMs) {
    const std::uint64_t started = run_.now();
    const BOOL result = call();
    error = GetLastError();
    tookMs = run_.now() - started;
    return result;
}

DWORD WINAPI HelperThread::main(void* self) {
    HelperThread& helper = *static_cast<HelperThread*>(self);
    for (;;) {
        WaitForSingleObject(helper.callReady_.get(), INFINITE);
        if (helper.quit_) return 0;
        helper.result_ = helper.timedCall(*helper.call_, helper.error_, helper.tookMs_);
        SetEvent(helper.callDone_.get());
    }
}

bool HelperThread::start() {
    if (thread_) return true;
    callReady_.reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    callDone_.reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    if (!callReady_ || !callDone_) return false;
    quit_ = false;
    thread_.reset(CreateThread(nullptr, 0, &HelperThread::main, this, 0, nullptr));
    return static_cast<bool>(thread_);
}

// Pumps until the call on the helper thread has returned. A WM_QUIT found
// by the pump stays in the queue for the host's own loop, where every
// further pump would find it again at once: the rest of the wait is then
// spent without pumping, as the host is closing anyway.
void HelperThread::pumpUntilDone() {
    HANDLE done = callDone_.get();
    bool quitSeen = false;
    // Drawn now, while the call runs: not after it, on the run's time.
    run_.window().refreshWhileWaiting(run_.now());
    for (;;) {
        if (quitSeen) {
            WaitForSingleObject(done, INFINITE);
            return;
        }
        const DWORD woke = MsgWaitForMultipleObjectsEx(1, &done, waitSliceMs, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        if (woke == WAIT_OBJECT_0) return;
        if (woke == WAIT_OBJECT_0 + 1) quitSeen = run_.pump();
        if (woke == WAIT_FAILED) quitSeen = true;
        // Also when messages keep arriving faster than the slice: the line
        // keeps its own time.
        run_.window().refreshWhileWaiting(run_.now());
    }
}

BOOL HelperThread::waitOnHelper(const std::function<BOOL()>& call) {
    call_ = &call;
    busy_ = true;
    SetEvent(callReady_.get());
    std::exception_ptr thrown;
    try {
        pumpUntilDone();
    } catch (...) {
        // The call still works on the caller's objects (its file handle),
        // which the unwinding is about to close.
        thrown = std::current_exception();
        WaitForSingleObject(callDone_.get(), INFINITE);
    }
    busy_ = false;
    call_ = nullptr;
    lastCallSlow_ = tookMs_ >= slowCallMs;
    const BOOL result = result_;
    const DWORD error = error_;
    if (endWhenIdle_) end();
    if (thrown) std::rethrow_exception(thrown);
    SetLastError(error);
    return result;
}

BOOL HelperThread::runWhilePumping(const std::function<BOOL()>& call, std::uint64_t bytes) {
    const bool mayTakeLong = bytes >= handOffBytes || lastCallSlow_;
    if (mayTakeLong && !busy_ && start()) return waitOnHelper(call);
    DWORD error = ERROR_SUCCESS;
    std::uint64_t tookMs = 0;
    const BOOL result = timedCall(call, error, tookMs);
    lastCallSlow_ = tookMs >= slowCallMs;
    SetLastError(error);
    return result;
}

void HelperThread::end() noexcept {
    if (busy_) {
        endWhenIdle_ = true;
        return;
    }
    if (thread_) {
        quit_ = true;
        SetEvent(callReady_.get());
        WaitForSingleObject(thread_.get(), INFINITE);
    }
    thread_.reset();
    callReady_.reset();
    callDone_.reset();
    result_ = FALSE;
    error_ = ERROR_SUCCESS;
    tookMs_ = 0;
    quit_ = false;
    endWhenIdle_ = false;
    lastCallSlow_ = false;
}

}  // namespace progress
