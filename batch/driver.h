#pragma once
// One confirmed erase of a request, and the single-file route.

#include <string>

#include "batch/request.h"
#include "engine/wipe_file.h"

namespace batch {

// False only when the user did not answer Yes; true otherwise (also after a
// cancel, and when every file had vanished and the error was shown instead).
bool runEraseBatch(const EraseRequest& request);

// A file moved in outside a captured Move: asks, erases with the host's
// progress callback, shows a summary only on failure. Returns the host's
// result number (Aborted when the user declines).
engine::FileEraseResult eraseSinglePut(const std::wstring& localPath, const std::wstring& panelName);

}  // namespace batch
