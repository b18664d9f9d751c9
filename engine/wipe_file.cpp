#include "engine/wipe_file.h"

#include <windows.h>

#include <cstdint>
#include <new>

#include "common/handle.h"
#include "engine/overwrite.h"
#include "engine/paths.h"
#include "engine/scramble.h"
#include "engine/seam.h"

namespace engine {

namespace {

// Attributes that stand in the way of an exclusive write open or a delete.
constexpr DWORD attributesInTheWay = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
// Files whose overwrite may not reach the clusters that held the data; the
// user is told how many there were.
constexpr DWORD attributesCounted =
    FILE_ATTRIBUTE_ENCRYPTED | FILE_ATTRIBUTE_COMPRESSED | FILE_ATTRIBUTE_SPARSE_FILE;

// Puts back the attribute word read at the start. Only the refusals that
// leave the contents untouched do this: the file is handed back as found.
void writeAttributesBack(const std::wstring& longPath, DWORD attributes) {
    SetFileAttributesW(longPath.c_str(), attributes);
}

// Deletes a symbolic link or other reparse point itself; whatever it points
// to is not ours to erase.
FileEraseResult deleteLink(const std::wstring& longPath, std::wstring& reason) {
    SetFileAttributesW(longPath.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (seam::calls.deleteFile(longPath.c_str())) return FileEraseResult::Erased;
    const DWORD code = GetLastError();
    reason = L"cannot delete link: " + systemErrorText(code);
    return FileEraseResult::WriteFailed;
}

// The whole procedure; wipeFile only keeps exceptions from leaving it.
FileEraseResult wipeFileSteps(std::wstring_view path, progress::ProgressReporter& reporter,
                              batch::WipeTally& tally, std::wstring& reason) {
    // Asked before anything touches the path, so it answers even for a path
    // that does not exist.
    if (isProtectedPath(withoutLongPrefix(path))) {
        reason = L"Windows and Program Files folders are protected";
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
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return deleteLink(longPath, reason);

    if (attributes & attributesInTheWay) SetFileAttributesW(longPath.c_str(), FILE_ATTRIBUTE_NORMAL);
    // No sharing: from here until the truncation no other program can open
    // the file, and one that holds it already makes the open fail.
    common::UniqueFile file(CreateFileW(longPath.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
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
    // The slack is the rest of the last cluster, where older data may linger;
    // a compressed file can be allocated less than its size and has none.
    const std::uint64_t slack = allocationSize > dataSize ? allocationSize - dataSize : 0;
    if (!reporter.useOwnWindow) {
        // A single file outside a batch reports its own progress to the host.
        reporter.totalBytes = dataSize + slack;
        reporter.doneBytes = 0;
    }

    bool dataOk = overwriteRange(file.get(), 0, dataSize, buffer.get(), reporter, reason);
    if (dataOk) {
        dataOk = overwriteRange(file.get(), dataSize, dataSize + slack, buffer.get(), reporter, reason);
    }
    LARGE_INTEGER start{};
    SetFilePointerEx(file.get(), start, nullptr, FILE_BEGIN);
    SetEndOfFile(file.get());
    FlushFileBuffers(file.get());
    file.reset();

    // The streams are opened by name, so they wait until the file is closed.
    if (dataOk && !reporter.cancelled) {
        dataOk = overwriteAlternateStreams(longPath, buffer.get(), reporter, reason);
    }

    std::wstring removalReason;
    if (scrambleRenameAndDelete(longPath, false, removalReason)) {
        if (reporter.cancelled) return FileEraseResult::Aborted;
        return dataOk ? FileEraseResult::Erased : FileEraseResult::WriteFailed;
    }
    reason = reason.empty() ? removalReason : reason + L"; " + removalReason;
    return FileEraseResult::WriteFailed;
}

}  // namespace

FileEraseResult wipeFile(std::wstring_view path, progress::ProgressReporter& reporter, batch::WipeTally& tally,
                         std::wstring& reason) noexcept {
    try {
        return wipeFileSteps(path, reporter, tally, reason);
    } catch (...) {
        // Only memory can run out here (strings); the handle has been closed
        // on the way out. The file is reported as not erased.
        try {
            reason = systemErrorText(ERROR_NOT_ENOUGH_MEMORY);
        } catch (...) {
            reason.clear();
        }
        return FileEraseResult::WriteFailed;
    }
}

}  // namespace engine
