#pragma once
// The script entry: a script running inside the file manager's process calls
// ShredmoorGo to erase the active panel's selection (or the item under the
// cursor) through the same confirmation, progress window and summary as a
// Move into the panel.

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "batch/session.h"

namespace script {

// Results of ShredmoorGo; the numbers are what scripts see (the guide lists them).
enum class ScriptResult : std::int32_t {
    Ran = 0,       // the batch ran (or reported that the files were gone)
    Declined = 1,  // the user did not confirm, or cancelled the counting
    Nothing = 2,   // nothing selected, nothing under the cursor
    Refused = -1,  // another run active, no host window, or the query failed
};

// Builds the request from the names in folder (selected folders expanded to
// everything below them, in selection order) and runs the batch under the
// caller's claim. Returns Ran, Declined (also when Cancel was pressed while
// a big selection was being listed: nothing was touched), or Nothing when
// there is nothing to erase.
[[nodiscard]] ScriptResult eraseSelection(const std::wstring& folder, const std::vector<std::wstring>& names,
                                          const batch::EraseClaim& claim);

// The whole call behind the export; may throw (out of memory).
[[nodiscard]] ScriptResult runScriptEntry();

}  // namespace script

extern "C" {

// Exported for scripts; no exception leaves it: anything unexpected is -1.
std::int32_t WINAPI ShredmoorGo() noexcept;

}
