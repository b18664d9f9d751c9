#pragma once
// The wait for a blocking call, taken off the host's user-interface thread:
// the call runs on a helper thread kept for the run while the host's thread
// goes on pumping its messages and painting the progress window. Nothing
// else of the run leaves the host's thread.

#include <windows.h>

#include <cstdint>

#include "progress/pump.h"

namespace progress {

// A call that may block for a while: it returns its result and leaves its
// error in GetLastError, as the platform's calls do.
using BlockingCall = BOOL (*)(void* context);

// Every call goes to the helper thread: even a small file's flush may wait a
// tenth of a second or more for the file system (ext4 commits its journal
// every five seconds, and a flush then waits for the commit), and ten
// thousand files meet that often. The hand-over and the wait for a small
// call are kept in the process (under Wine, events are round trips to its
// server; a lock and a condition variable are not), and the host's thread
// first waits quietly for quietWaitMs, as long as the call would have held
// it anyway: a call that acts on less than handOffBytes usually ends by
// then and costs no pump. A call that acts on more (a flush of that much
// data, a cut that frees that much) is waited on pumping from the start.
// Under Wine 8 a cut (SetEndOfFile) is made by its server, for which every
// thread's calls wait, the pump's included: there only the cut's slices keep
// the host's thread free (about 15 ms per 16 MiB on ext4).
constexpr std::uint64_t handOffBytes = 1048576;
constexpr DWORD quietWaitMs = 10;
// While a call runs, the progress window's line under the bar is looked at
// this often at the least.
constexpr DWORD waitSliceMs = 50;

// Runs call(context) to its end and returns its result, with the error it
// left as the last error. bytes: what the call acts on, see handOffBytes.
// A call handed over waits for a helper thread started on first need and
// kept until endHelperThread; meanwhile this thread draws what the window
// has not shown yet, pumps its messages (a press of Cancel reaches the window
// at once) and refreshes the window's line under the bar. The caller's objects (the file handle the call
// flushes) are used by the call alone until it returns, also when something
// thrown during the pumping leaves this function: it first waits for the
// call to end. Without a helper thread (it could not be started, or a call
// is on it already) the call runs here.
[[nodiscard]] BOOL runWhilePumping(BlockingCall call, void* context, std::uint64_t bytes);

// Ends the helper thread, when there is one. Called when the run's progress
// window closes, so that it happens on every way out of a run. Called during
// a call's wait (from a message handled then), it ends the thread once that
// call has returned.
void endHelperThread() noexcept;

// Whether a helper thread is there now: the window then draws during its
// waits rather than on the run's own time.
bool helperThreadRunning() noexcept;

}  // namespace progress
