#pragma once
// Secure erase of one file, end to end.

#include <string>
#include <string_view>

#include "batch/request.h"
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
[[nodiscard]] FileEraseResult wipeFile(std::wstring_view path, progress::ProgressReporter& reporter,
                                       batch::WipeTally& tally, std::wstring& reason) noexcept;

}  // namespace engine
