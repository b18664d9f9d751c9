#pragma once
// Secure erase of one file, end to end.

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/erase_progress.h"
#include "engine/failure.h"
#include "engine/held.h"
#include "engine/item_checks.h"
#include "engine/identity.h"

namespace engine {

// What the engine counts over the files of a run; the batch's tally carries
// these counts beside its own.
struct WipeCounts {
    // Files whose overwrite may not have reached every cluster that held
    // their data, counted once the overwrite begins.
    std::int32_t compressedEncryptedSparseFiles = 0;
};

// Erases the file at path (plain or long form): checks it (checkFile, against
// what was captured and the run's protected folders), then through the handle
// checked clears its attributes, overwrites its data and slack, truncates
// it, overwrites its named streams, gives it three random names and removes
// it. A refused file is handed back exactly as found. Done when erased; else
// the failure, whose reason is one sentence (Aborted: a stop came during its
// overwrite). Never throws.
Outcome<void> wipeFile(std::wstring_view path, EraseProgress& progress, WipeCounts& counts, const Captured& captured,
                       EraseRun& run) noexcept;

// The same for one file on its own: nothing captured, and a run of its own.
Outcome<void> wipeFile(std::wstring_view path, EraseProgress& progress, WipeCounts& counts) noexcept;

}  // namespace engine
