#pragma once
// The platform calls of the engine that a test must be able to fail or fake
// because the platform the tests run on cannot produce the situation: a
// failing random source; named data streams (listing and opening them);
// reparse points and files stored online only (the attribute word and the
// reparse tag); sparse files (the attribute word and the allocated ranges);
// what an identity is read from (a volume's file system, serial number and
// abilities, a file's index or FILE_ID_INFO, its final path): FAT volumes,
// network shares and paths Wine cannot name do not exist here; and every
// change the engine makes to an item's attributes, names and existence, so
// that a test can record that each one goes through the handle that was
// checked, and can answer as Windows would where Wine does not (a rename
// relative to a folder, POSIX deletion); the reopens of a checked handle, so
// that one can reach another object, as Wine's do after a swap on the Linux
// side. FlushFileBuffers is here so that a test can stand in a drive of any
// speed, and the clock that times the flushes so that it can say how long
// they took. Every pointer starts at the real
// call; only tests change them, and they put the defaults back with
// restoreDefaults().

#include <windows.h>

#include <bcrypt.h>
#include <winternl.h>

#include "common/clock.h"

namespace engine::seam {

using RandomSourceCall = NTSTATUS(WINAPI*)(BCRYPT_ALG_HANDLE algorithm, PUCHAR buffer, ULONG size,
                                           ULONG flags);
using CreateFileCall = NTSTATUS(NTAPI*)(PHANDLE file, ACCESS_MASK access, POBJECT_ATTRIBUTES name,
                                        PIO_STATUS_BLOCK status, PLARGE_INTEGER allocation, ULONG attributes,
                                        ULONG share, ULONG disposition, ULONG options, PVOID extended,
                                        ULONG extendedSize);
using QueryFileCall = NTSTATUS(NTAPI*)(HANDLE file, PIO_STATUS_BLOCK status, PVOID record, ULONG size,
                                       FILE_INFORMATION_CLASS kind);
using SetInformationCall = BOOL(WINAPI*)(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID record, DWORD size);
using FileAttributesCall = DWORD(WINAPI*)(LPCWSTR path);
using FileInformationCall = BOOL(WINAPI*)(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID record, DWORD size);
using DeviceControlCall = BOOL(WINAPI*)(HANDLE file, DWORD code, LPVOID input, DWORD inputSize, LPVOID output,
                                        DWORD outputSize, LPDWORD returned, LPOVERLAPPED overlapped);
using FlushCall = BOOL(WINAPI*)(HANDLE file);
using MoveFilePointerCall = BOOL(WINAPI*)(HANDLE file, LARGE_INTEGER distance, PLARGE_INTEGER at, DWORD method);
using WriteFileCall = BOOL(WINAPI*)(HANDLE file, LPCVOID bytes, DWORD size, LPDWORD written, LPOVERLAPPED overlapped);
using VolumeInformationCall = BOOL(WINAPI*)(HANDLE item, LPWSTR volumeName, DWORD volumeNameSize, LPDWORD serial,
                                            LPDWORD maximumComponentLength, LPDWORD fileSystemFlags,
                                            LPWSTR fileSystemName, DWORD fileSystemNameSize);
using FinalPathCall = DWORD(WINAPI*)(HANDLE item, LPWSTR path, DWORD size, DWORD flags);
using ReopenCall = HANDLE(WINAPI*)(HANDLE item, DWORD access, DWORD share, DWORD flags);
using ClockCall = ULONGLONG(WINAPI*)();

// One record so that the defaults are written down once.
struct Calls {
    RandomSourceCall randomSource = BCryptGenRandom;
    // Opens relative to a handle the engine holds: an item in its held
    // folder, a named stream of its held file.
    CreateFileCall createFile = NtCreateFile;
    // The file's index (FileInternalInformation) and its named streams
    // (FileStreamInformation).
    QueryFileCall queryFile = NtQueryInformationFile;
    // Every change to an item: attributes, renames, removal.
    SetInformationCall setInformation = SetFileInformationByHandle;
    // The batch's look at items before the run (kinds of folders, sizes);
    // it changes nothing.
    FileAttributesCall fileAttributes = GetFileAttributesW;
    FileInformationCall attributeTagInfo = GetFileInformationByHandleEx;  // FileAttributeTagInfo only
    DeviceControlCall allocatedRanges = DeviceIoControl;  // FSCTL_QUERY_ALLOCATED_RANGES only
    FlushCall flushFile = FlushFileBuffers;               // every flush of written data
    // Where the erase's writes go, and the writes themselves.
    MoveFilePointerCall moveFilePointer = SetFilePointerEx;
    WriteFileCall writeFile = WriteFile;
    VolumeInformationCall volumeInformation = GetVolumeInformationByHandleW;  // serial, file system, abilities
    FileInformationCall fileIdInfo = GetFileInformationByHandleEx;  // FileIdInfo only
    // FileBasicInfo and FileStandardInfo of an identity on FAT: Windows gives
    // a name created again within seconds its old creation time back.
    FileInformationCall fatTimes = GetFileInformationByHandleEx;
    FinalPathCall finalPath = GetFinalPathNameByHandleW;
    // Every handle reopened from a checked one (for attributes, writing,
    // removal): Wine reopens by the name the first handle was opened by, so
    // the reopen may reach whatever that name leads to now.
    ReopenCall reopen = ReOpenFile;
    ClockCall clock = common::preciseTickCount;  // times the flushes
};

extern Calls calls;

// Points every call back at the platform.
void restoreDefaults() noexcept;

}  // namespace engine::seam
