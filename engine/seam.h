#pragma once
// The few platform calls of the engine that a test must be able to fail or
// fake because the platform the tests run on cannot produce the situation:
// a failing random source, named data streams (listing and opening them),
// reparse points and files stored online only (the attribute word and the
// reparse tag), sparse files (the attribute word and the allocated ranges),
// a removal that fails (DeleteFileW), and what an identity is read from
// (a volume's file system and serial number, a file's index or FILE_ID_INFO):
// FAT volumes, whose index is reused, and network shares, which pass another
// machine's identities through, do not exist here.
// MoveFileExW is here too so that a test can see the random names an item
// passes through, and FlushFileBuffers so that a test can stand in a drive of
// any speed. Every pointer starts at the real call; only tests change
// them, and they put the defaults back with restoreDefaults().

#include <windows.h>

#include <bcrypt.h>
#include <winternl.h>

namespace engine::seam {

using RandomSourceCall = NTSTATUS(WINAPI*)(BCRYPT_ALG_HANDLE algorithm, PUCHAR buffer, ULONG size,
                                           ULONG flags);
using FindFirstStreamCall = HANDLE(WINAPI*)(LPCWSTR path, STREAM_INFO_LEVELS level, LPVOID record,
                                            DWORD flags);
using FindNextStreamCall = BOOL(WINAPI*)(HANDLE search, LPVOID record);
using CloseStreamSearchCall = BOOL(WINAPI*)(HANDLE search);
using OpenStreamCall = HANDLE(WINAPI*)(LPCWSTR path, DWORD access, DWORD share,
                                       LPSECURITY_ATTRIBUTES security, DWORD disposition,
                                       DWORD flags, HANDLE templateFile);
using FileAttributesCall = DWORD(WINAPI*)(LPCWSTR path);
using FileInformationCall = BOOL(WINAPI*)(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID record, DWORD size);
using DeviceControlCall = BOOL(WINAPI*)(HANDLE file, DWORD code, LPVOID input, DWORD inputSize, LPVOID output,
                                        DWORD outputSize, LPDWORD returned, LPOVERLAPPED overlapped);
using DeleteFileCall = BOOL(WINAPI*)(LPCWSTR path);
using MoveFileCall = BOOL(WINAPI*)(LPCWSTR from, LPCWSTR to, DWORD flags);
using FlushCall = BOOL(WINAPI*)(HANDLE file);
using VolumeInformationCall = BOOL(WINAPI*)(HANDLE item, LPWSTR volumeName, DWORD volumeNameSize, LPDWORD serial,
                                            LPDWORD maximumComponentLength, LPDWORD fileSystemFlags,
                                            LPWSTR fileSystemName, DWORD fileSystemNameSize);
using NtFileInformationCall = NTSTATUS(NTAPI*)(HANDLE file, PIO_STATUS_BLOCK status, PVOID record, ULONG size,
                                               FILE_INFORMATION_CLASS kind);

// One record so that the defaults are written down once.
struct Calls {
    RandomSourceCall randomSource = BCryptGenRandom;
    FindFirstStreamCall findFirstStream = FindFirstStreamW;
    FindNextStreamCall findNextStream = FindNextStreamW;
    CloseStreamSearchCall closeStreamSearch = FindClose;  // for a stream search
    OpenStreamCall openStream = CreateFileW;              // for a named stream only
    FileAttributesCall fileAttributes = GetFileAttributesW;  // of the file to wipe, and of the
                                                             // folders and sizes the batch reads
    FileInformationCall attributeTagInfo = GetFileInformationByHandleEx;  // FileAttributeTagInfo only
    DeviceControlCall allocatedRanges = DeviceIoControl;  // FSCTL_QUERY_ALLOCATED_RANGES only
    DeleteFileCall deleteFile = DeleteFileW;              // links and scrambled items
    MoveFileCall moveFile = MoveFileExW;                  // the scramble renames
    FlushCall flushFile = FlushFileBuffers;               // every flush of written data
    VolumeInformationCall volumeInformation = GetVolumeInformationByHandleW;  // serial and file system
    NtFileInformationCall fileIndex = NtQueryInformationFile;  // FileInternalInformation only
    FileInformationCall fileIdInfo = GetFileInformationByHandleEx;  // FileIdInfo only
};

extern Calls calls;

// Points every call back at the platform.
void restoreDefaults() noexcept;

}  // namespace engine::seam
