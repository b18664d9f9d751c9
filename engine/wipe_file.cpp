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

// Puts back the attribute word read at the start. Only the refusals that
// leave the contents untouched do this: the file is handed back as found.
void writeAttributesBack(const std::wstring& longPath, DWORD attributes) {
    SetFileAttributesW(longPath.c_str(), attributes);
}

// The two rules about the object a handle reached, asked on the handle that
// acts on it, so that nothing can be swapped in between: it does not lie in a
// protected folder, whatever name reached it, and it is the file that was
// captured (when its identity was read then). The refusal, or none.
std::optional<FileEraseResult> refusalOf(HANDLE item, const BY_HANDLE_FILE_INFORMATION& information,
                                         const FileIdentity& captured, const ProtectedFolders& protectedFolders,
                                         std::wstring& reason) {
    std::wstring realPath;
    if (!finalPathOf(item, realPath)) {
        // Without it the protected folders cannot be told apart by anything
        // but spelling, which is what an alias defeats.
        const DWORD code = GetLastError();
        reason = L"cannot tell where the file really is: " + systemErrorText(code);
        return FileEraseResult::ReadFailed;
    }
    if (isInsideProtectedFolder(realPath, protectedFolders)) {
        reason = protectedReason;
        return FileEraseResult::WriteFailed;
    }
    if (captured.known && identityOf(information) != captured) {
        reason = replacedReason;
        return FileEraseResult::WriteFailed;
    }
    return std::nullopt;
}

// Reads on the item itself what its reparse point is. A link (symbolic link,
// junction, mount point) is then checked there too, since it is deleted by
// name and never opened for writing. isLink is false for a reparse point
// that keeps the file's data: that file is erased like any other.
std::optional<FileEraseResult> inspectReparsePoint(const std::wstring& longPath, const FileIdentity& captured,
                                                   const ProtectedFolders& protectedFolders, bool& isLink,
                                                   std::wstring& reason) {
    const common::UniqueFile item = openItemItself(longPath);
    if (!item) {
        reason = systemErrorText(GetLastError());
        return FileEraseResult::WriteFailed;
    }
    ReparseKind kind = ReparseKind::None;
    if (!readReparseKind(item.get(), kind)) {
        reason = systemErrorText(GetLastError());
        return FileEraseResult::ReadFailed;
    }
    isLink = kind == ReparseKind::Link;
    if (!isLink) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(item.get(), &information)) {
        reason = systemErrorText(GetLastError());
        return FileEraseResult::ReadFailed;
    }
    return refusalOf(item.get(), information, captured, protectedFolders, reason);
}

// Deletes a link itself; whatever it points to is not ours to erase.
FileEraseResult deleteLink(const std::wstring& longPath, std::wstring& reason) {
    SetFileAttributesW(longPath.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (seam::calls.deleteFile(longPath.c_str())) return FileEraseResult::Erased;
    const DWORD code = GetLastError();
    reason = L"cannot delete link: " + systemErrorText(code);
    return FileEraseResult::WriteFailed;
}

// The whole procedure; wipeFile only keeps exceptions from leaving it.
FileEraseResult wipeFileSteps(std::wstring_view path, progress::ProgressReporter& reporter,
                              batch::WipeTally& tally, std::wstring& reason, const FileIdentity& captured,
                              const ProtectedFolders& protectedFolders) {
    // Asked before anything touches the path, so it answers even for a path
    // that does not exist. Where the file really is is asked once it is open.
    if (isProtectedPath(withoutLongPrefix(path))) {
        reason = protectedReason;
        return FileEraseResult::WriteFailed;
    }
    const std::wstring longPath = toLongPath(path);

    const DWORD attributes = seam::calls.fileAttributes(longPath.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        reason = systemErrorText(GetLastError());
        return FileEraseResult::NotFound;
    }
    // Before the link test, so that a link to a folder is refused too.
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        reason = L"is a folder";
        return FileEraseResult::NotSupported;
    }
    // Opening it for writing would first fetch its data from elsewhere (a
    // download, a tape) only to overwrite it; its old copy stays there.
    if (attributes & onlineOnlyAttributes) {
        reason = onlineOnlyReason;
        return FileEraseResult::WriteFailed;
    }
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        bool isLink = false;
        if (const auto refusal = inspectReparsePoint(longPath, captured, protectedFolders, isLink, reason)) {
            return *refusal;
        }
        if (isLink) return deleteLink(longPath, reason);
    }

    if (attributes & attributesInTheWay) SetFileAttributesW(longPath.c_str(), FILE_ATTRIBUTE_NORMAL);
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
        writeAttributesBack(longPath, attributes);
        return FileEraseResult::WriteFailed;
    }

    BY_HANDLE_FILE_INFORMATION information{};
    FILE_STANDARD_INFO standard{};
    if (!GetFileInformationByHandle(file.get(), &information) ||
        !GetFileInformationByHandleEx(file.get(), FileStandardInfo, &standard, sizeof(standard))) {
        reason = systemErrorText(GetLastError());
        file.reset();
        writeAttributesBack(longPath, attributes);
        return FileEraseResult::ReadFailed;
    }
    if (const auto refusal = refusalOf(file.get(), information, captured, protectedFolders, reason)) {
        file.reset();
        writeAttributesBack(longPath, attributes);
        return *refusal;
    }
    // The data is still reachable under another name, so erasing this one
    // would destroy what the user did not choose, and deleting it would not
    // free the data anyway.
    if (information.nNumberOfLinks > 1) {
        reason = L"file has other hard links; not wiped";
        file.reset();
        writeAttributesBack(longPath, attributes);
        return FileEraseResult::WriteFailed;
    }

    // The buffer is taken before a single byte is written or cut: without it
    // the file is handed back untouched and reported as not erased, rather
    // than truncated and deleted with its data still on the disk.
    const EraseBuffer buffer = allocateEraseBuffer();
    if (!buffer) {
        reason = systemErrorText(ERROR_NOT_ENOUGH_MEMORY);
        file.reset();
        writeAttributesBack(longPath, attributes);
        return FileEraseResult::WriteFailed;
    }

    // From here on the file is always truncated and its removal attempted,
    // whatever the overwrite gives: a cancelled or failed file is finished,
    // never left half-overwritten under its own name.
    if (attributes & attributesCounted) ++tally.compressedEncryptedSparseFiles;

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
    seam::calls.flushFile(file.get());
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

FileEraseResult wipeFile(std::wstring_view path, progress::ProgressReporter& reporter, batch::WipeTally& tally,
                         std::wstring& reason, const FileIdentity& captured,
                         const ProtectedFolders& protectedFolders) noexcept {
    try {
        return wipeFileSteps(path, reporter, tally, reason, captured, protectedFolders);
    } catch (...) {
        return outOfMemory(reason);
    }
}

FileEraseResult wipeFile(std::wstring_view path, progress::ProgressReporter& reporter, batch::WipeTally& tally,
                         std::wstring& reason) noexcept {
    try {
        return wipeFileSteps(path, reporter, tally, reason, FileIdentity{}, resolveProtectedFolders());
    } catch (...) {
        return outOfMemory(reason);
    }
}

}  // namespace engine
