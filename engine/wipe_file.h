#pragma once
// Secure erase of one file, end to end.

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/identity.h"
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

// What the engine counts over the files of a run; the batch's tally carries
// these counts beside its own.
struct WipeCounts {
    // Files whose overwrite may not have reached every cluster that held
    // their data, counted once the overwrite begins.
    std::int32_t compressedEncryptedSparseFiles = 0;
};

// Erases the file at path (plain or long form). Sets reason on every result
// but Erased (and possibly on Aborted). Never throws.
//
// Before anything about the file is changed, the object the path reaches is
// opened for its attributes only and checked there: where it really is (its
// spelling, its final path and every folder on the way to it, by identity,
// against protectedFolders, resolved once per run), that it is what was
// captured (when something was), and that it has no other name. A refused
// file is handed back exactly as found.
[[nodiscard]] FileEraseResult wipeFile(std::wstring_view path, progress::ProgressReporter& reporter,
                                       WipeCounts& counts, std::wstring& reason, const FileIdentity& captured,
                                       const ProtectedFolders& protectedFolders) noexcept;

// The same for one file on its own: nothing captured, and the protected
// folders resolved for this call.
[[nodiscard]] FileEraseResult wipeFile(std::wstring_view path, progress::ProgressReporter& reporter,
                                       WipeCounts& counts, std::wstring& reason) noexcept;

}  // namespace engine
