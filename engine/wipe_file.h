#pragma once
// Secure erase of one file, end to end.

#include <string>
#include <string_view>

#include "batch/request.h"
#include "engine/inspect.h"
#include "engine/paths.h"
#include "progress/reporter.h"

namespace engine {

// Values are the host's file result numbers so they can be handed back as is.
enum class FileEraseResult : int {
    Erased = 0,
    NotFound = 2,
    ReadFailed = 3,
    WriteFailed = 4,
    Aborted = 5,
    NotSupported = 6,
};

// Erases the file at path (plain or long form). Sets reason on every result
// but Erased (and possibly on Aborted). Never throws.
//
// Before a byte is written or a link deleted, the object the path reaches is
// checked where it really is (its final path against protectedFolders,
// resolved once per run) and, when its identity was captured, against that
// identity: a protected file under another name, or a file replaced since
// (also through a parent folder swapped for a link), is handed back as found.
[[nodiscard]] FileEraseResult wipeFile(std::wstring_view path, progress::ProgressReporter& reporter,
                                       batch::WipeTally& tally, std::wstring& reason,
                                       const FileIdentity& captured,
                                       const ProtectedFolders& protectedFolders) noexcept;

// The same for one file on its own: no captured identity, and the protected
// folders resolved for this call.
[[nodiscard]] FileEraseResult wipeFile(std::wstring_view path, progress::ProgressReporter& reporter,
                                       batch::WipeTally& tally, std::wstring& reason) noexcept;

}  // namespace engine
