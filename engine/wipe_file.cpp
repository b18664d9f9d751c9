#include "engine/wipe_file.h"

#include <windows.h>

#include <cstdint>
#include <new>
#include <optional>
#include <vector>

#include "common/handle.h"
#include "engine/inspect.h"
#include "engine/overwrite.h"
#include "engine/paths.h"
#include "engine/scramble.h"
#include "engine/seam.h"

namespace engine {

namespace {

// Attributes that stand in the way of an exclusive write open or a delete.
constexpr DWORD attributesInTheWay = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
// Files whose overwrite may not reach the clusters that held the data; the
// user is told how many there were. A reparse point gets this far only when
// it keeps its data through the reparse point (links are deleted before):
// what it held before it was deduplicated, compressed by WOF or synced may
// still lie in clusters of its own.
constexpr DWORD attributesCounted = FILE_ATTRIBUTE_ENCRYPTED | FILE_ATTRIBUTE_COMPRESSED |
                                    FILE_ATTRIBUTE_SPARSE_FILE | FILE_ATTRIBUTE_REPARSE_POINT;

constexpr wchar_t protectedReason[] = L"Windows and Program Files folders are protected";
constexpr wchar_t replacedReason[] = L"file was replaced after it was moved into the panel; not wiped";
constexpr wchar_t onlineOnlyReason[] = L"file is stored online only; not wiped";

// The attribute word read at the start, and whether the erase cleared some of
// it. Until the overwrite begins, every way out (a refusal, a failure, an
// exception) puts it back, and only when it was changed: a file refused
// before anything changed keeps even its change time. Declared before the
// write handle, so that the handle is closed first.
struct AttributeWord {
    const std::wstring& longPath;
    DWORD attributes = 0;
    bool cleared = false;

    AttributeWord(const std::wstring& path, DWORD word) : longPath(path), attributes(word) {}
    ~AttributeWord() {
        if (cleared) SetFileAttributesW(longPath.c_str(), attributes);
    }
    AttributeWord(const AttributeWord&) = delete;
    AttributeWord& operator=(const AttributeWord&) = delete;

    void clearWhatStandsInTheWay() {
        if ((attributes & attributesInTheWay) == 0) return;
        SetFileAttributesW(longPath.c_str(), FILE_ATTRIBUTE_NORMAL);
        cleared = true;
    }
    // From here on the file is destroyed whatever happens; a file whose
    // removal then fails keeps the cleared attributes.
    void keepCleared() { cleared = false; }
};

// The rules about the object the name reaches, asked on a handle opened for
// its attributes only, before anything about it changes: it does not lie in
// a protected folder, whatever name reached it (so a protected file another
// program holds is refused as protected), and it is what was handed over.
// found gets its identity, which the write handle must show too. The
// refusal, or none.
std::optional<FileEraseResult> refusalOf(HANDLE item, const std::wstring& longPath, const FileIdentity& captured,
                                         const ProtectedFolders& protectedFolders, FileIdentity& found,
                                         std::wstring& reason) {
    DWORD finalPathError = ERROR_SUCCESS;
    switch (whereaboutsOf(item, parentFolderOf(longPath), protectedFolders, finalPathError)) {
        case Whereabouts::Protected:
            reason = protectedReason;
            return FileEraseResult::WriteFailed;
        case Whereabouts::Unknown:
            // Neither its final path nor the folders on its way can be read:
            // its spelling alone is what an alias defeats.
            reason = L"cannot tell where the file really is: " + systemErrorText(finalPathError);
            return FileEraseResult::ReadFailed;
        case Whereabouts::Ordinary:
            break;
    }
    found = itemIdentity(item, longPath, protectedFolders.foldersMet);
    // Also when nothing was there when it was handed over: whatever is there
    // now was never chosen.
    if (captured.nothingThere || (captured.known && found != captured)) {
        reason = replacedReason;
        return FileEraseResult::WriteFailed;
    }
    return std::nullopt;
}

// Deletes a link itself; whatever it points to is not ours to erase.
FileEraseResult deleteLink(const std::wstring& longPath, std::wstring& reason) {
    SetFileAttributesW(longPath.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (seam::calls.deleteFile(longPath.c_str())) return FileEraseResult::Erased;
    const DWORD code = GetLastError();
    reason = L"cannot delete link: " + systemErrorText(code);
    return FileEraseResult::WriteFailed;
}

// Reads the file's sizes and names on the handle. The refusal, or none: a
// file that is still reachable under another name is refused, since erasing
// this one would destroy what the user did not choose, and deleting it would
// not free the data anyway.
std::optional<FileEraseResult> standardInfoOf(HANDLE file, FILE_STANDARD_INFO& standard, std::wstring& reason) {
    if (!GetFileInformationByHandleEx(file, FileStandardInfo, &standard, sizeof(standard))) {
        reason = systemErrorText(GetLastError());
        return FileEraseResult::ReadFailed;
    }
    if (standard.NumberOfLinks > 1) {
        reason = L"file has other hard links; not wiped";
        return FileEraseResult::WriteFailed;
    }
    return std::nullopt;
}

// The whole procedure; wipeFile only keeps exceptions from leaving it.
FileEraseResult wipeFileSteps(std::wstring_view path, progress::ProgressReporter& reporter, WipeCounts& counts,
                              std::wstring& reason, const FileIdentity& captured,
                              const ProtectedFolders& protectedFolders) {
    // Asked before anything touches the path, so it answers even for a path
    // that does not exist. Where the file really is is asked once it is open.
    if (isProtectedPath(withoutLongPrefix(path))) {
        reason = protectedReason;
        return FileEraseResult::WriteFailed;
    }
    const std::wstring longPath = toLongPath(path);

    AttributeWord word(longPath, seam::calls.fileAttributes(longPath.c_str()));
    const DWORD attributes = word.attributes;
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        reason = systemErrorText(GetLastError());
        return FileEraseResult::NotFound;
    }
    // Before the link test, so that a link to a folder is refused too.
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        reason = L"is a folder";
        return FileEraseResult::NotSupported;
    }

    common::UniqueFile item = openItemItself(longPath);
    if (!item) {
        reason = systemErrorText(GetLastError());
        return FileEraseResult::NotFound;
    }
    FileIdentity found;
    if (const auto refusal = refusalOf(item.get(), longPath, captured, protectedFolders, found, reason)) {
        return *refusal;
    }
    // Opening it for writing would first fetch its data from elsewhere (a
    // download, a tape) only to overwrite it; its old copy stays there.
    if (attributes & onlineOnlyAttributes) {
        reason = onlineOnlyReason;
        return FileEraseResult::WriteFailed;
    }
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        ReparseKind kind = ReparseKind::None;
        if (!readReparseKind(item.get(), kind)) {
            reason = systemErrorText(GetLastError());
            return FileEraseResult::ReadFailed;
        }
        // A link is deleted by name and never opened for writing: the checks
        // above, on the link itself, are all it gets. Any other reparse point
        // keeps the file's data and is erased like any file.
        if (kind == ReparseKind::Link) {
            item.reset();
            return deleteLink(longPath, reason);
        }
    }
    FILE_STANDARD_INFO standard{};
    if (const auto refusal = standardInfoOf(item.get(), standard, reason)) return *refusal;
    item.reset();

    word.clearWhatStandsInTheWay();
    // No sharing: from here until the truncation no other program can open
    // the file, and one that holds it already makes the open fail. Asking a
    // sparse file for its allocated ranges needs read access to its data.
    const DWORD access = GENERIC_WRITE | ((attributes & FILE_ATTRIBUTE_SPARSE_FILE) != 0 ? FILE_READ_DATA : 0);
    common::UniqueFile file(
        CreateFileW(longPath.c_str(), access, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        const DWORD code = GetLastError();
        reason = code == ERROR_SHARING_VIOLATION ? std::wstring(L"file is in use by another program")
                                                 : systemErrorText(code);
        return FileEraseResult::WriteFailed;
    }
    // The name is opened a second time: the file it reaches now must be the
    // one just checked, not one put in its place meanwhile.
    if (found.known && itemIdentity(file.get(), longPath, protectedFolders.foldersMet) != found) {
        reason = replacedReason;
        return FileEraseResult::WriteFailed;
    }
    // Read again on this handle: the sizes are the ones the overwrite needs,
    // and no second name may have been added in between.
    if (const auto refusal = standardInfoOf(file.get(), standard, reason)) return *refusal;

    // The buffer is taken before a single byte is written or cut: without it
    // the file is handed back untouched and reported as not erased, rather
    // than truncated and deleted with its data still on the disk.
    const EraseBuffer buffer = allocateEraseBuffer();
    if (!buffer) {
        reason = systemErrorText(ERROR_NOT_ENOUGH_MEMORY);
        return FileEraseResult::WriteFailed;
    }

    // From here on the file is always truncated and its removal attempted,
    // whatever the overwrite gives: a cancelled or failed file is finished,
    // never left half-overwritten under its own name.
    word.keepCleared();
    if (attributes & attributesCounted) ++counts.compressedEncryptedSparseFiles;

    const auto dataSize = static_cast<std::uint64_t>(standard.EndOfFile.QuadPart);
    const auto allocationSize = static_cast<std::uint64_t>(standard.AllocationSize.QuadPart);
    // A sparse file is written where it holds clusters only: its holes hold
    // no old data, and writing them would allocate its whole size (a disk
    // image of 1 TB holding 10 GB could fill the volume before it fails).
    // When the file system cannot tell, the whole file is written.
    std::vector<ByteRange> allocated;
    const bool rangesKnown =
        (attributes & FILE_ATTRIBUTE_SPARSE_FILE) != 0 && queryAllocatedRanges(file.get(), dataSize, allocated);
    const OverwritePlan plan = planOverwrite(dataSize, allocationSize, rangesKnown ? &allocated : nullptr);
    if (!reporter.useOwnWindow) {
        // A single file outside a batch reports its own progress to the host.
        reporter.totalBytes = plan.totalBytes;
        reporter.doneBytes = 0;
    }

    // The data, then the slack, where older data may linger.
    FlushPacer pacer;
    bool dataOk = true;
    for (const ByteRange& range : plan.ranges) {
        dataOk = overwriteRange(file.get(), range.start, range.end, buffer.get(), pacer, reporter, reason);
        if (!dataOk) break;
    }
    truncateInSlices(file.get(), reporter);
    const auto flush = [&file] { return seam::calls.flushFile(file.get()); };
    (void)reporter.wait(flush, 0);
    file.reset();

    // The streams are opened by name, so they wait until the file is closed.
    if (dataOk && !reporter.cancelled) {
        dataOk = overwriteAlternateStreams(longPath, buffer.get(), pacer, reporter, reason);
    }

    std::wstring removalReason;
    if (scrambleRenameAndDelete(longPath, false, removalReason)) {
        if (reporter.cancelled) return FileEraseResult::Aborted;
        return dataOk ? FileEraseResult::Erased : FileEraseResult::WriteFailed;
    }
    reason = reason.empty() ? removalReason : reason + L"; " + removalReason;
    return FileEraseResult::WriteFailed;
}

// Only memory can run out in the procedure (strings); the handle has been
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

FileEraseResult wipeFile(std::wstring_view path, progress::ProgressReporter& reporter, WipeCounts& counts,
                         std::wstring& reason, const FileIdentity& captured,
                         const ProtectedFolders& protectedFolders) noexcept {
    try {
        return wipeFileSteps(path, reporter, counts, reason, captured, protectedFolders);
    } catch (...) {
        return outOfMemory(reason);
    }
}

FileEraseResult wipeFile(std::wstring_view path, progress::ProgressReporter& reporter, WipeCounts& counts,
                         std::wstring& reason) noexcept {
    try {
        return wipeFileSteps(path, reporter, counts, reason, FileIdentity{}, resolveProtectedFolders());
    } catch (...) {
        return outOfMemory(reason);
    }
}

}  // namespace engine
