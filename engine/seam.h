#pragma once
// The engine's platform: every call it makes to the file system, the random
// source and the clock, one entry per thing done, so that a test can fail or
// fake what the platform the tests run on cannot produce: a failing random
// source or drive; named data streams; reparse points and files stored
// online only (the attribute word and the reparse tag); sparse files (the
// allocated ranges); what an identity is read from (a volume's file system,
// serial number and abilities, a file's index or file ID, its times, its
// final path): FAT volumes, network shares and paths Wine cannot name do
// not exist here; every change the engine makes to an item's attributes,
// names and existence, so that a test can record that each one goes through
// the handle that was checked, and can answer as Windows would where Wine
// does not (a rename relative to a folder, POSIX deletion); the reopens of a
// checked handle, so that one can reach another object, as Wine's do after a
// swap on the Linux side; a drive of any speed behind the flushes, and the
// clock that times them. Every pointer starts at the platform; only tests
// change them, and they put the defaults back with restoreDefaults().
//
// Left out: what only decides where the protected folders are (the system's
// folders, the environment, the volumes' mount points), and the batch's
// progress totals (cluster sizes), which no test needs to fail.

#include <windows.h>

#include <bcrypt.h>
#include <winternl.h>

#include "common/clock.h"

namespace engine::seam {

// FILE_ID_INFO, which the headers declare only for programs that need
// Windows 8.
struct FileIdRecord {
    ULONGLONG volumeSerialNumber;
    BYTE fileId[16];  // little-endian
};

using RandomSourceCall = NTSTATUS(WINAPI*)(BCRYPT_ALG_HANDLE algorithm, PUCHAR buffer, ULONG size, ULONG flags);
using OpenByNameCall = HANDLE(WINAPI*)(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                       DWORD disposition, DWORD flags, HANDLE templateFile);
using OpenRelativeCall = NTSTATUS(NTAPI*)(PHANDLE file, ACCESS_MASK access, POBJECT_ATTRIBUTES name,
                                          PIO_STATUS_BLOCK status, PLARGE_INTEGER allocation, ULONG attributes,
                                          ULONG share, ULONG disposition, ULONG options, PVOID extended,
                                          ULONG extendedSize);
using ReopenCall = HANDLE(WINAPI*)(HANDLE item, DWORD access, DWORD share, DWORD flags);
using ReadAttributeTagCall = BOOL(WINAPI*)(HANDLE item, FILE_ATTRIBUTE_TAG_INFO& tag);
using ReadStandardInfoCall = BOOL(WINAPI*)(HANDLE item, FILE_STANDARD_INFO& standard);
using ReadBasicInfoCall = BOOL(WINAPI*)(HANDLE item, FILE_BASIC_INFO& basic);
using ReadFileIdCall = BOOL(WINAPI*)(HANDLE item, FileIdRecord& id);
using ReadHandleInformationCall = BOOL(WINAPI*)(HANDLE item, LPBY_HANDLE_FILE_INFORMATION information);
using ReadFileIndexCall = NTSTATUS(NTAPI*)(HANDLE item, ULONGLONG& index);
using ReadStreamListingCall = NTSTATUS(NTAPI*)(HANDLE file, PVOID listing, ULONG size);
using ReadFolderListingCall = BOOL(WINAPI*)(HANDLE folder, BOOL fromStart, PVOID listing, DWORD size);
using ReadMatchingEntriesCall = NTSTATUS(NTAPI*)(HANDLE folder, PUNICODE_STRING mask, PVOID listing, ULONG size);
using FinalPathCall = DWORD(WINAPI*)(HANDLE item, LPWSTR path, DWORD size, DWORD flags);
using VolumeInformationCall = BOOL(WINAPI*)(HANDLE item, LPWSTR volumeName, DWORD volumeNameSize, LPDWORD serial,
                                            LPDWORD maximumComponentLength, LPDWORD fileSystemFlags,
                                            LPWSTR fileSystemName, DWORD fileSystemNameSize);
using AttributesByNameCall = DWORD(WINAPI*)(LPCWSTR path);
using ChangeItemCall = BOOL(WINAPI*)(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID record, DWORD size);
using AllocatedRangesCall = BOOL(WINAPI*)(HANDLE file, DWORD code, LPVOID input, DWORD inputSize, LPVOID output,
                                          DWORD outputSize, LPDWORD returned, LPOVERLAPPED overlapped);
using MoveFilePointerCall = BOOL(WINAPI*)(HANDLE file, LARGE_INTEGER distance, PLARGE_INTEGER at, DWORD method);
using WriteFileCall = BOOL(WINAPI*)(HANDLE file, LPCVOID bytes, DWORD size, LPDWORD written, LPOVERLAPPED overlapped);
using CutFileCall = BOOL(WINAPI*)(HANDLE file);
using FlushCall = BOOL(WINAPI*)(HANDLE file);
using ClockCall = ULONGLONG(WINAPI*)();

// The platform's answers to the entries that read one record of a handle.
namespace platform {
BOOL WINAPI readAttributeTag(HANDLE item, FILE_ATTRIBUTE_TAG_INFO& tag);
BOOL WINAPI readStandardInfo(HANDLE item, FILE_STANDARD_INFO& standard);
BOOL WINAPI readBasicInfo(HANDLE item, FILE_BASIC_INFO& basic);
BOOL WINAPI readFileId(HANDLE item, FileIdRecord& id);
NTSTATUS NTAPI readFileIndex(HANDLE item, ULONGLONG& index);
NTSTATUS NTAPI readStreamListing(HANDLE file, PVOID listing, ULONG size);
BOOL WINAPI readFolderListing(HANDLE folder, BOOL fromStart, PVOID listing, DWORD size);
NTSTATUS NTAPI readMatchingEntries(HANDLE folder, PUNICODE_STRING mask, PVOID listing, ULONG size);
}  // namespace platform

// One record so that the defaults are written down once.
struct Calls {
    // The bytes of every overwrite and of the random names.
    RandomSourceCall randomSource = BCryptGenRandom;

    // Opens an item or a folder by its name (looks that change nothing, and
    // the folders held).
    OpenByNameCall openByName = CreateFileW;
    // Opens relative to a handle the engine holds: an item in its held
    // folder, a named stream of its held file.
    OpenRelativeCall openRelative = NtCreateFile;
    // Every handle reopened from a checked one (for attributes, writing,
    // removal): Wine reopens by the name the first handle was opened by, so
    // the reopen may reach whatever that name leads to now.
    ReopenCall reopen = ReOpenFile;

    // What a handle tells of its object.
    ReadAttributeTagCall readAttributeTag = platform::readAttributeTag;  // attribute word and reparse tag
    ReadStandardInfoCall readStandardInfo = platform::readStandardInfo;  // sizes and names
    ReadBasicInfoCall readBasicInfo = platform::readBasicInfo;           // times (an identity on FAT)
    ReadFileIdCall readFileId = platform::readFileId;                    // volume serial and 128-bit ID
    ReadHandleInformationCall readHandleInformation = GetFileInformationByHandle;  // where no file ID is given
    ReadFileIndexCall readFileIndex = platform::readFileIndex;           // the 64-bit index alone
    ReadStreamListingCall readStreamListing = platform::readStreamListing;  // the file's streams
    ReadFolderListingCall readFolderListing = platform::readFolderListing;  // a held folder's entries
    // The entries whose names match mask (FILE_ID_BOTH_DIR_INFORMATION),
    // from the start when a mask is given, else onwards: the mask holds for
    // the handle it was first given to.
    ReadMatchingEntriesCall readMatchingEntries = platform::readMatchingEntries;
    FinalPathCall finalPath = GetFinalPathNameByHandleW;
    VolumeInformationCall volumeInformation = GetVolumeInformationByHandleW;  // serial, file system, abilities
    // The batch's look at items before the run (kinds of folders, sizes);
    // it changes nothing.
    AttributesByNameCall attributesByName = GetFileAttributesW;

    // Every change to an item: attributes, renames, removal.
    ChangeItemCall changeItem = SetFileInformationByHandle;

    // A file's data: where its clusters are (FSCTL_QUERY_ALLOCATED_RANGES
    // only), and its overwrite, cut and flushes.
    AllocatedRangesCall allocatedRanges = DeviceIoControl;
    MoveFilePointerCall moveFilePointer = SetFilePointerEx;
    WriteFileCall writeFile = WriteFile;
    CutFileCall cutFile = SetEndOfFile;
    FlushCall flushFile = FlushFileBuffers;

    ClockCall clock = common::preciseTickCount;  // times the flushes
};

extern Calls calls;

// Points every call back at the platform.
void restoreDefaults() noexcept;

}  // namespace engine::seam
