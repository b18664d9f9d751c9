#include "engine/wipe_file.h"

#include <windows.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "common/system_text.h"
#include "common/texts.h"
#include "engine/inspect.h"
#include "engine/overwrite.h"

namespace engine {

namespace {

// Files whose overwrite may not reach the clusters that held the data; the
// user is told how many there were. A reparse point gets this far only when
// it keeps its data through the reparse point (links are removed before):
// what it held before it was deduplicated, compressed by WOF or synced may
// still lie in clusters of its own.
constexpr DWORD attributesCounted = FILE_ATTRIBUTE_ENCRYPTED | FILE_ATTRIBUTE_COMPRESSED |
                                    FILE_ATTRIBUTE_SPARSE_FILE | FILE_ATTRIBUTE_REPARSE_POINT;

// A file whose overwrite ended early was truncated, renamed and deleted all
// the same, but the blocks not yet overwritten went back to the file system
// holding their old data: counting it as erased would report success for
// data that is still on the disk.
using common::texts::dataMayRemain;
using common::texts::dataMayRemainNotRemoved;
using common::texts::linkNotRemoved;
using common::texts::overwrittenNotRemoved;
using common::texts::stoppedReason;

std::wstring withFailure(std::wstring text, const Outcome<void>& removal) {
    if (!removal && !removal.failure().reason.empty()) {
        text += common::texts::failureSeparator + removal.failure().reason;
    }
    return text;
}

// One reason, one sentence: what the overwrite reached (overwriteFailure:
// null when it was all written), then what became of the name.
Outcome<void> outcome(const Failure* overwriteFailure, bool stopped, const Outcome<void>& removal) {
    if (overwriteFailure == nullptr && !stopped) {
        if (removal) return {};
        return refusal(FileEraseResult::WriteFailed, withFailure(overwrittenNotRemoved, removal));
    }
    const std::wstring what =
        stopped ? std::wstring(stoppedReason) : common::withoutFinalStop(overwriteFailure->reason);
    const DWORD code = overwriteFailure != nullptr ? overwriteFailure->code : ERROR_SUCCESS;
    if (removal) {
        return Failure{stopped ? FileEraseResult::Aborted : FileEraseResult::WriteFailed, code, what + dataMayRemain};
    }
    return Failure{FileEraseResult::WriteFailed, code, withFailure(what + dataMayRemainNotRemoved, removal)};
}

Outcome<void> removeLink(HeldItem& link) {
    link.clearAttributesInTheWay();
    const Outcome<void> removal = link.scrambleAndRemove();
    if (removal) return {};
    return refusal(FileEraseResult::WriteFailed,
                   link.reachedElsewhere() ? std::wstring(common::texts::replacedReason)
                                           : withFailure(linkNotRemoved, removal));
}

// The whole procedure; wipeFile only keeps exceptions from leaving it.
Outcome<void> wipeFileSteps(std::wstring_view path, EraseProgress& progress, WipeCounts& counts,
                            const Captured& captured, EraseRun& run) {
    Outcome<HeldItem> held = checkFile(path, captured, run);
    if (!held) return std::move(held.failure());
    if (held->kind() == ItemKind::Link) return removeLink(*held);

    const DWORD attributes = held->attributes();
    held->clearAttributesInTheWay();
    // Asking a sparse file for its allocated ranges needs read access to its
    // data.
    Outcome<FileWriter::Sizes> sizes = held->openForWriting((attributes & FILE_ATTRIBUTE_SPARSE_FILE) != 0);
    if (!sizes) return std::move(sizes.failure());
    // The buffer is taken before a single byte is written or cut: without it
    // the file is handed back untouched (its attributes put back as the held
    // item goes) and reported as not erased, rather than truncated and
    // deleted with its data still on the disk.
    if (!run.buffer) run.buffer = allocateEraseBuffer();
    if (!run.buffer) return systemFailure(FileEraseResult::WriteFailed, ERROR_NOT_ENOUGH_MEMORY);

    // From here on the file is always truncated and its removal attempted,
    // whatever the overwrite gives: a stopped or failed file is finished,
    // never left half-overwritten under its own name. A file whose removal
    // then fails keeps the cleared attributes.
    held->keepAttributesCleared();
    if (attributes & attributesCounted) ++counts.compressedEncryptedSparseFiles;
    FileWriter& file = held->writer();
    const std::uint64_t dataSize = sizes->data;
    const std::uint64_t allocationSize = sizes->allocated;
    // A sparse file is written where it holds clusters only: its holes hold
    // no old data, and writing them would allocate its whole size (a disk
    // image of 1 TB holding 10 GB could fill the volume before it fails).
    // When the file system cannot tell, the whole file is written.
    std::vector<ByteRange> allocated;
    const bool rangesKnown =
        (attributes & FILE_ATTRIBUTE_SPARSE_FILE) != 0 && file.readAllocatedRanges(dataSize, allocated);
    const OverwritePlan plan = planOverwrite(dataSize, allocationSize, rangesKnown ? &allocated : nullptr);
    progress.fileBegins(plan.totalBytes);

    // The data, then the slack, where older data may linger.
    Writing writing{run.buffer.get(), progress, FlushPacer{}, false};
    Outcome<void> overwritten = overwriteRanges(file, plan.ranges, writing);
    truncateInSlices(file, progress);
    if (overwritten && !writing.stopped) {
        overwritten = overwriteAlternateStreams(file, held->volumeKeepsStreams(), writing);
    }
    return outcome(overwritten ? nullptr : &overwritten.failure(), writing.stopped, held->scrambleAndRemove());
}

// Only memory can run out in the procedure (strings); the handles have been
// closed on the way out. The file is reported as not erased.
Outcome<void> outOfMemory() noexcept {
    Failure failure{FileEraseResult::WriteFailed, ERROR_NOT_ENOUGH_MEMORY, {}};
    try {
        failure.reason = common::systemErrorText(ERROR_NOT_ENOUGH_MEMORY);
    } catch (...) {
        failure.reason.clear();
    }
    return Outcome<void>(std::move(failure));
}

}  // namespace

Outcome<void> wipeFile(std::wstring_view path, EraseProgress& progress, WipeCounts& counts, const Captured& captured,
                       EraseRun& run) noexcept {
    try {
        return wipeFileSteps(path, progress, counts, captured, run);
    } catch (...) {
        return outOfMemory();
    }
}

Outcome<void> wipeFile(std::wstring_view path, EraseProgress& progress, WipeCounts& counts) noexcept {
    try {
        EraseRun run = startEraseRun();
        return wipeFileSteps(path, progress, counts, Captured{}, run);
    } catch (...) {
        return outOfMemory();
    }
}

}  // namespace engine
