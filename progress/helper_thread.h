#pragma once
// The wait for a blocking call, taken off the host's user-interface thread:
// the call runs on a helper thread kept for the run while the host's thread
// goes on pumping its messages and painting the progress window. Nothing
// else of the run leaves the host's thread.

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>

#include "common/handle.h"

namespace progress {

// Every call goes to the helper thread: even a small file's flush may wait a
// tenth of a second or more for the file system (ext4 commits its journal
// every five seconds, and a flush then waits for the commit), and ten
// thousand files meet that often. The hand-over and the wait for a small
// call are kept in the process (under Wine, events are round trips to its
// server; a lock and a condition variable are not), and the host's thread
// first waits quietly for quietWaitMs, about as long as the call would have
// held it anyway: a call that acts on less than handOffBytes usually ends by
// then and costs no pump. A call that acts on more (a flush of that much
// data, a cut that frees that much) is waited on pumping from the start.
// Under Wine 8 a cut (SetEndOfFile) is made by its server, for which every
// thread's calls wait, the pump's included: there only the cut's slices keep
// the host's thread free (about 15 ms per 16 MiB on ext4).
//
// Before the quiet wait sleeps, the host's thread spins for up to
// quietSpinMicroseconds (on more than one processor): a thread that went to
// sleep is woken late, a tenth of a millisecond and more in a virtual
// machine, and a small file's flush usually ends within the spin. Sleeping
// from the start cost the small files a tenth of their pace.
constexpr std::uint64_t handOffBytes = 1048576;
constexpr DWORD quietWaitMs = 10;
constexpr std::int64_t quietSpinMicroseconds = 2000;
// While a call runs, the progress window's line under the bar is looked at
// this often at the least.
constexpr DWORD waitSliceMs = 50;

class Run;

// The one helper thread of a run, started on first need and kept until the
// run's window closes (or the run ends).
class HelperThread {
public:
    explicit HelperThread(Run& run) noexcept : run_(run) {}
    ~HelperThread() { end(); }
    HelperThread(const HelperThread&) = delete;
    HelperThread& operator=(const HelperThread&) = delete;

    // Runs call to its end and returns its result, with the error it left as
    // the last error (as the platform's calls do). bytes: what the call acts
    // on, see handOffBytes. The call runs on the helper thread; meanwhile
    // this thread draws what the window has not shown yet, and (after the
    // quiet wait, for a small call) pumps its messages (a press of Cancel
    // reaches the window at once) and refreshes the window's line under the
    // bar. The caller's objects (the
    // file handle the call flushes) are used by the call alone until it
    // returns, also when something thrown during the pumping leaves this
    // function: it first waits for the call to end. Without a helper thread
    // (it could not be started, or a call is on it already) the call runs
    // here.
    [[nodiscard]] BOOL runWhilePumping(const std::function<BOOL()>& call, std::uint64_t bytes);

    // Ends the thread, when there is one. Called during a call's wait
    // (from a message handled then), it ends the thread once that call has
    // returned.
    void end() noexcept;

    // Whether the thread is there now: the window then draws during its
    // waits rather than on the run's own time.
    bool running() const noexcept { return static_cast<bool>(thread_); }

private:
    static DWORD WINAPI main(void* self);
    bool start();
    void handOver(const std::function<BOOL()>* call, bool quit);
    bool spinUntilDone() const noexcept;
    bool waitQuietly(DWORD waitMs);
    void waitUntilDone() noexcept;
    bool callHasReturned();
    BOOL waitOnHelper(const std::function<BOOL()>& call, bool mayTakeLong);
    void pumpUntilDone();

    Run& run_;
    // The host's thread writes the call before it sets callReady_ and reads
    // the result once done_ is set; the lock orders the two threads' memory.
    // The event is set only for a host's thread that went on to pump.
    common::UniqueKernelObject thread_;
    common::UniqueKernelObject callDone_;  // auto-reset: the call has returned, to a waiter that pumps
    SRWLOCK lock_ = SRWLOCK_INIT;
    CONDITION_VARIABLE changed_ = CONDITION_VARIABLE_INIT;
    const std::function<BOOL()>* call_ = nullptr;
    BOOL result_ = FALSE;
    DWORD error_ = ERROR_SUCCESS;
    bool callReady_ = false;  // under lock_: a call (or quit) is there
    // Written under lock_, after the result; also read without it by the
    // host's spin.
    std::atomic<bool> done_{false};  // the call has returned
    bool doneEventWanted_ = false;  // under lock_: the host's thread pumps until callDone_
    bool quit_ = false;
    bool busy_ = false;         // a call is on the thread now
    bool endWhenIdle_ = false;  // end() came during a wait
    // The spin's length in performance-counter ticks; 0 on one processor,
    // where spinning would only hold back the helper thread.
    std::int64_t spinTicks_ = 0;
};

}  // namespace progress
