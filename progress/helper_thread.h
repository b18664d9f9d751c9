#pragma once
// The wait for a blocking call, taken off the host's user-interface thread:
// the call runs on a helper thread kept for the run while the host's thread
// goes on pumping its messages and painting the progress window. Nothing
// else of the run leaves the host's thread.

#include <windows.h>

#include <cstdint>
#include <functional>

#include "common/handle.h"

namespace progress {

// Handing a call over costs a tenth of a millisecond or more under Wine
// (each event is a round trip to its server), as much as a small file's
// flush on a fast disk; so a call runs on the helper thread only when it
// may take long: it acts on at least handOffBytes (a flush of that much
// data, a cut that frees that much), or the run's last call took at least
// slowCallMs (the drive is slow, so even a small flush may take long).
// Small files on a fast disk pay nothing, and never start the thread.
// Under Wine 8 a cut (SetEndOfFile) is made by its server, for which every
// thread's calls wait, the pump's included: there only the cut's slices keep
// the host's thread free (about 15 ms per 16 MiB on ext4).
constexpr std::uint64_t handOffBytes = 1048576;
constexpr std::uint64_t slowCallMs = 5;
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
    // on, see handOffBytes. A call handed over runs on the helper thread;
    // meanwhile this thread draws what the window has not shown yet, pumps
    // its messages (a press of Cancel reaches the window at once) and
    // refreshes the window's line under the bar. The caller's objects (the
    // file handle the call flushes) are used by the call alone until it
    // returns, also when something thrown during the pumping leaves this
    // function: it first waits for the call to end. Without a helper thread
    // (it could not be started, or a call is on it already) the call runs
    // here. The call's time is read from the run's clock on the thread it
    // runs on: it judges the drive, not the run's pacing.
    [[nodiscard]] BOOL runWhilePumping(const std::function<BOOL()>& call, std::uint64_t bytes);

    // Ends the thread, when there is one, and forgets how long the run's
    // calls took: the next calls start afresh. Called during a call's wait
    // (from a message handled then), it ends the thread once that call has
    // returned.
    void end() noexcept;

    // Whether the thread is there now: the window then draws during its
    // waits rather than on the run's own time.
    bool running() const noexcept { return static_cast<bool>(thread_); }

private:
    static DWORD WINAPI main(void* self);
    bool start();
    BOOL timedCall(const std::function<BOOL()>& call, DWORD& error, std::uint64_t& tookMs);
    BOOL waitOnHelper(const std::function<BOOL()>& call);
    void pumpUntilDone();

    Run& run_;
    // The host's thread writes the call before it sets callReady_ and reads
    // the result after callDone_; the events order the two threads' memory.
    common::UniqueKernelObject thread_;
    common::UniqueKernelObject callReady_;  // auto-reset: a call (or quit) is there
    common::UniqueKernelObject callDone_;   // auto-reset: the call has returned
    const std::function<BOOL()>* call_ = nullptr;
    BOOL result_ = FALSE;
    DWORD error_ = ERROR_SUCCESS;
    std::uint64_t tookMs_ = 0;
    bool quit_ = false;
    bool busy_ = false;          // a call is on the thread now
    bool endWhenIdle_ = false;   // end() came during a wait
    bool lastCallSlow_ = false;  // the run's last call took slowCallMs or more
};

}  // namespace progress
