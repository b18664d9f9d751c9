#include "engine/wipe_file.h"

#include <windows.h>

#include <cstdint>
#include <optional>
#include <vector>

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
constexpr wchar_t stoppedReason[] = L"stopped by Cancel before it was fully overwritten";
constexpr wchar_t dataMayRemain[] = L"; deleted, but part of its data may remain on the disk";
constexpr wchar_t dataMayRemainNotRemoved[] =
    L"; part of its data may remain on the disk, and the name could not be removed";
constexpr wchar_t overwrittenNotRemoved[] = L"data overwritten, but the name could not be removed";
constexpr wchar_t linkNotRemoved[] = L"cannot delete link";

std::wstring withFailure(std::wstring text, const Removal& removal) {
    if (!removal.failure.empty()) text += L": " + removal.failure;
    return text;
}

// One reason, one sentence: what the overwrite reached, then what became of
// the name.
FileEraseResult outcome(bool overwritten, bool stopped, const std::wstring& failure, const Removal& removal,
                        std::wstring& reason) {
    if (overwritten && !stopped) {
        if (removal.removed) return FileEraseResult::Erased;
        reason = withFailure(overwrittenNotRemoved, removal);
        return FileEraseResult::WriteFailed;
    }
    const std::wstring what = stopped ? std::wstring(stoppedReason) : withoutFinalStop(failure);
    if (removal.removed) {
        reason = what + dataMayRemain;
        return stopped ? FileEraseResult::Aborted : FileEraseResult::WriteFailed;
    }
    reason = withFailure(what + dataMayRemainNotRemoved, removal);
    return FileEraseResult::WriteFailed;
}

FileEraseResult removeLink(HeldItem& link, std::wstring& reason) {
    link.clearAttributesInTheWay();
    const Removal removal = link.scrambleAndRemove();
    if (removal.removed) return FileEraseResult::Erased;
    reason = removal.replaced ? std::wstring(replacedReason) : withFailure(linkNotRemoved, removal);
    return FileEraseResult::WriteFailed;
}

// The whole procedure; wipeFile only keeps exceptions from leaving it.
FileEraseResult wipeFileSteps(std::wstring_view path, EraseProgress& progress, WipeCounts& counts,
                              std::wstring& reason, const Captured& captured, EraseRun& run) {
    Refusal refusal;
    std::optional<HeldItem> held = checkFile(path, captured, run, refusal);
    if (!held) {
        reason = std::move(refusal.reason);
        return refusal.result;
    }
    if (held->kind() == ItemKind::Link) return removeLink(*held, reason);

    const DWORD attributes = held->attributes();
    held->clearAttributesInTheWay();
    // Asking a sparse file for its allocated ranges needs read access to its
    // data.
    FileWriter::Sizes sizes;
    if (!held->openForWriting((attributes & FILE_ATTRIBUTE_SPARSE_FILE) != 0, sizes, refusal)) {
        reason = std::move(refusal.reason);
        return refusal.result;
    }
    // The buffer is taken before a single byte is written or cut: without it
    // the file is handed back untouched (its attributes put back as the held
    // item goes) and reported as not erased, rather than truncated and
    // deleted with its data still on the disk.
    const EraseBuffer buffer = allocateEraseBuffer();
    if (!buffer) {
        reason = systemErrorText(ERROR_NOT_ENOUGH_MEMORY);
        return FileEraseResult::WriteFailed;
    }

    // From here on the file is always truncated and its removal attempted,
    // whatever the overwrite gives: a stopped or failed file is finished,
    // never left half-overwritten under its own name. A file whose removal
    // then fails keeps the cleared attributes.
    held->keepAttributesCleared();
    if (attributes & attributesCounted) ++counts.compressedEncryptedSparseFiles;
    FileWriter& file = held->writer();
    const std::uint64_t dataSize = sizes.data;
    const std::uint64_t allocationSize = sizes.allocated;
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
    Writing writing{buffer.get(), progress, FlushPacer{}, false};
    std::wstring failure;
    bool overwritten = true;
    for (const ByteRange& range : plan.ranges) {
        overwritten = overwriteRange(file, range.start, range.end, writing, failure);
        if (!overwritten) break;
    }
    // What reached the cache must reach the drive before the truncation
    // hands its clusters back, also when a later write failed.
    if (!overwritten) flushWhatWasWritten(file, writing);
    truncateInSlices(file, progress);
    if (overwritten && !writing.stopped) {
        overwritten = overwriteAlternateStreams(file, held->volumeKeepsStreams(), writing, failure);
    }
    return outcome(overwritten, writing.stopped, failure, held->scrambleAndRemove(), reason);
}

// Only memory can run out in the procedure (strings); the handles have been
// closed on the way out. The file is reported as not erased.
FileEraseResult outOfMemory(std::wstring& reason) noexcept {
    try {
        reason = systemErrorText(ERROR_NOT_ENOUGH_MEMORY);
    } catch (...) {
        reason.clear();
    }
    return FileEraseResult::WriteFailed;
}

}  // namespace

FileEraseResult wipeFile(std::wstring_view path, EraseProgress& progress, WipeCounts& counts, std::wstring& reason,
                         const Captured& captured, EraseRun& run) noexcept {
    try {
        return wipeFileSteps(path, progress, counts, reason, captured, run);
    } catch (...) {
        return outOfMemory(reason);
    }
}

FileEraseResult wipeFile(std::wstring_view path, EraseProgress& progress, WipeCounts& counts,
                         std::wstring& reason) noexcept {
    try {
        EraseRun run = startEraseRun();
        return wipeFileSteps(path, progress, counts, reason, Captured{}, run);
    } catch (...) {
        return outOfMemory(reason);
    }
}

}  // namespace engine
