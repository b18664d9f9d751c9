/*
 * Forwards each typed read to the one system query that answers it, supplying the information
 * class and record size so that callers pass only a handle and a destination. These functions are
 * defaults in the shared table of calls, which the engine calls through and tests may redirect.
 * Failures are returned as the system gave them, as a BOOL with the last error or as an NTSTATUS.
 */
#include "engine/seam.h"

// ntdll's export; the headers declare it only for drivers.
extern "C" NTSTATUS NTAPI NtQueryDirectoryFile(HANDLE file, HANDLE event, PVOID apcRoutine, PVOID apcContext,
                                               PIO_STATUS_BLOCK status, PVOID record, ULONG size,
                                               FILE_INFORMATION_CLASS kind, BOOLEAN singleEntry,
                                               PUNICODE_STRING mask, BOOLEAN restart);

namespace engine::seam {

namespace {

constexpr auto fileIdInfoClass = static_cast<FILE_INFO_BY_HANDLE_CLASS>(18);
constexpr auto fileInternalInformation = static_cast<FILE_INFORMATION_CLASS>(6);
constexpr auto fileStreamInformation = static_cast<FILE_INFORMATION_CLASS>(22);
constexpr auto fileIdBothDirectoryInformation = static_cast<FILE_INFORMATION_CLASS>(37);


}  // namespace

namespace platform {

BOOL WINAPI readAttributeTag(HANDLE item, FILE_ATTRIBUTE_TAG_INFO& tag) {
    return GetFileInformationByHandleEx(item, FileAttributeTagInfo, &tag, sizeof(tag));
}

BOOL WINAPI readStandardInfo(HANDLE item, FILE_STANDARD_INFO& standard) {
    return GetFileInformationByHandleEx(item, FileStandardInfo, &standard, sizeof(standard));
}

BOOL WINAPI readBasicInfo(HANDLE item, FILE_BASIC_INFO& basic) {
    return GetFileInformationByHandleEx(item, FileBasicInfo, &basic, sizeof(basic));
}

// The system fills id directly, so FileIdRecord must keep FILE_ID_INFO's layout: 8 bytes of serial
// and 16 of ID, 24 in all.
BOOL WINAPI readFileId(HANDLE item, FileIdRecord& id) {
    return GetFileInformationByHandleEx(item, fileIdInfoClass, &id, sizeof(id));
}

NTSTATUS NTAPI readFileIndex(HANDLE item, ULONGLONG& index) {
    IO_STATUS_BLOCK status{};
    LARGE_INTEGER internal{};
    const NTSTATUS result = NtQueryInformationFile(item, &status, &internal, sizeof(internal), fileInternalInformation);
    // On failure index keeps whatever the caller had in it.
    if (NT_SUCCESS(result)) index = static_cast<ULONGLONG>(internal.QuadPart);
    return result;
}

NTSTATUS NTAPI readStreamListing(HANDLE file, PVOID listing, ULONG size) {
    IO_STATUS_BLOCK status{};
    return NtQueryInformationFile(file, &status, listing, size, fileStreamInformation);
}

// The handle itself remembers how far the listing got, so two listings through one handle would
// disturb each other.
BOOL WINAPI readFolderListing(HANDLE folder, BOOL fromStart, PVOID listing, DWORD size) {
    return GetFileInformationByHandleEx(folder, fromStart ? FileIdBothDirectoryRestartInfo : FileIdBothDirectoryInfo,
                                        listing, size);
}

NTSTATUS NTAPI readMatchingEntries(HANDLE folder, PUNICODE_STRING mask, PVOID listing, ULONG size) {
    IO_STATUS_BLOCK status{};
    // Passing the mask again restarts the listing, so a loop must pass null after its first call
    // or it gets the same entries again. Nothing here waits for a pending answer, and status lives
    // on this stack: folder must be open for synchronous use.
    return NtQueryDirectoryFile(folder, nullptr, nullptr, nullptr, &status, listing, size,
                                fileIdBothDirectoryInformation, FALSE, mask, mask != nullptr ? TRUE : FALSE);
}

}  // namespace platform

// No lock guards the table, so entries may be swapped only while no other thread calls through it.
Calls calls;

// A fresh Calls takes its values from the member initialisers, so an entry added there is restored
// here too.
void restoreDefaults() noexcept { calls = Calls{}; }

}  // namespace engine::seam
