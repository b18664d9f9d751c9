#pragma once
// One confirmed erase of a request, and the single-file route.

#include <string>

#include "batch/request.h"
#include "batch/session.h"
#include "engine/wipe_file.h"
#include "progress/run.h"

namespace batch {

// Takes the claim before anything else (nothing of the run pumps messages
// before it), then builds the run (batch/progress_outlets.h) and runs. False only when the user did not answer Yes, or
// when another erase is under way (then nothing is shown or touched); true
// otherwise (also after a stop, after an unexpected failure, which is told
// to the user, and when every file had vanished and the error was shown
// instead).
bool runEraseBatch(const EraseRequest& request) noexcept;

// The same for a caller that took the claim and built the run itself before
// it gathered the request (the script entry, whose listing of a big tree
// pumps messages and may show the run's window). The run's window is closed
// when this returns.
bool runEraseBatch(const EraseRequest& request, const EraseClaim& claim, progress::Run& progressRun) noexcept;

// A file moved in outside a captured Move: asks, erases with the host's
// progress callback, shows a summary on failure (and after erasing a
// compressed, encrypted or sparse file, whose old copies may remain). Returns
// Aborted when the user declines or another erase is under way, WriteFailed
// after an unexpected failure (told to the user), else the erase's result.
engine::FileEraseResult eraseSinglePut(const std::wstring& localPath, const std::wstring& panelName) noexcept;

}  // namespace batch
