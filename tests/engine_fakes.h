#pragma once
// Fakes shared by the engine's tests: they watch the random source, the
// progress callback and every change the engine makes to an item, stand in
// what Wine cannot show (named streams, reparse tags, sparse ranges, other
// volumes, unreadable final paths, Windows' answers to relative renames and
// POSIX removals), and fail them on request. Each test holds a SeamGuard,
// which puts the engine's platform calls and the host callbacks back when the
// test ends, whatever it asserted.

#include <windows.h>

#include <bcrypt.h>
#include <winioctl.h>

#include <winternl.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "common/host_interface.h"
#include "common/names.h"
#include "engine/erase_progress.h"
#include "engine/handles.h"
#include "engine/paths.h"
#include "engine/seam.h"
#include "progress/reporter.h"

namespace engine_fakes {

// What the random source was asked for, and when to fail it.
struct RandomLog {
    std::vector<ULONG> sizes;                        // every request, in order
    std::vector<std::vector<std::uint8_t>> blocks;   // the bytes each request delivered
    std::size_t failAtCall = 0;                      // 1-based call that fails; 0 = never
    NTSTATUS failure = static_cast<NTSTATUS>(0xC0000001);  // STATUS_UNSUCCESSFUL
};
inline RandomLog randomLog;

inline NTSTATUS WINAPI recordingRandomSource(BCRYPT_ALG_HANDLE algorithm, PUCHAR buffer, ULONG size,
                                             ULONG flags) {
    randomLog.sizes.push_back(size);
    if (randomLog.failAtCall == randomLog.sizes.size()) {
        randomLog.blocks.emplace_back();
        return randomLog.failure;
    }
    const NTSTATUS status = BCryptGenRandom(algorithm, buffer, size, flags);
    randomLog.blocks.emplace_back(buffer, buffer + size);
    return status;
}

// The erase-sized requests only (the random names ask for a few bytes each).
inline std::vector<ULONG> dataRequests(std::size_t atLeast = 64) {
    std::vector<ULONG> result;
    for (ULONG size : randomLog.sizes) {
        if (size >= atLeast) result.push_back(size);
    }
    return result;
}

// What the host's progress callback saw: the reporter's doneBytes at each
// call, and on which call it answers "stop".
struct ProgressLog {
    const progress::ProgressReporter* reporter = nullptr;
    std::vector<std::uint64_t> doneBytes;
    std::size_t cancelAtCall = 0;  // 1-based; 0 = never
};
inline ProgressLog progressLog;

inline int WINAPI recordingProgress(int, const wchar_t*, const wchar_t*, int) {
    progressLog.doneBytes.push_back(progressLog.reporter ? progressLog.reporter->doneBytes : 0);
    return progressLog.cancelAtCall != 0 && progressLog.doneBytes.size() >= progressLog.cancelAtCall;
}

// Where the file or folder the handle reached really is (plain form), asked
// of the platform itself, whatever the engine's seam answers.
inline std::wstring finalPathOfHandle(HANDLE handle) {
    std::wstring buffer(32768, L'\0');
    const DWORD length = GetFinalPathNameByHandleW(handle, buffer.data(), static_cast<DWORD>(buffer.size()),
                                                   FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0 || length >= buffer.size()) return {};
    buffer.resize(length);
    return engine::plainFinalPath(buffer);
}

// Named data streams as a volume with streams would list them, to any handle
// of a file: FileStreamInformation gives the main stream and these records.
// Opening one relative to the file's handle opens a real stand-in file
// beside the file instead ("file.txt:notes:$DATA" becomes "file.txt.notes"),
// so its bytes can be checked; a chosen stream fails to open instead, or the
// listing itself fails.
struct StreamLog {
    std::vector<std::pair<std::wstring, std::int64_t>> records;  // name, StreamSize
    std::wstring filePath;        // where the listed file was when listed
    int listings = 0;
    std::vector<std::wstring> opened;  // stream names as the engine asked for them
    std::wstring failOpenOf;           // stream name whose open fails
    NTSTATUS failStatus = static_cast<NTSTATUS>(0xC0000022);  // STATUS_ACCESS_DENIED
    NTSTATUS listingFailure = 0;  // not 0: the listing fails with this status
};
inline StreamLog streamLog;

// "file.txt" + ":notes:$DATA" -> "file.txt.notes".
inline std::wstring standInOf(const std::wstring& filePath, const std::wstring& streamName) {
    const std::size_t end = streamName.find(L':', 1);
    return filePath + L"." + streamName.substr(1, end - 1);
}

inline NTSTATUS listStreams(HANDLE file, PVOID record, ULONG size) {
    ++streamLog.listings;
    streamLog.filePath = finalPathOfHandle(file);
    if (streamLog.listingFailure != 0) return streamLog.listingFailure;
    std::vector<std::pair<std::wstring, std::int64_t>> all{{L"::$DATA", 0}};
    all.insert(all.end(), streamLog.records.begin(), streamLog.records.end());
    auto* bytes = static_cast<std::uint8_t*>(record);
    std::size_t at = 0;
    FILE_STREAM_INFO* last = nullptr;
    for (const auto& [name, streamSize] : all) {
        const std::size_t entrySize = (offsetof(FILE_STREAM_INFO, StreamName) + name.size() * sizeof(wchar_t) + 7) / 8 * 8;
        if (at + entrySize > size) return static_cast<NTSTATUS>(0x80000005);  // STATUS_BUFFER_OVERFLOW
        auto* entry = reinterpret_cast<FILE_STREAM_INFO*>(bytes + at);
        *entry = FILE_STREAM_INFO{};
        entry->StreamNameLength = static_cast<DWORD>(name.size() * sizeof(wchar_t));
        entry->StreamSize.QuadPart = streamSize;
        name.copy(entry->StreamName, name.size());
        if (last != nullptr) last->NextEntryOffset = static_cast<DWORD>(reinterpret_cast<std::uint8_t*>(entry) - reinterpret_cast<std::uint8_t*>(last));
        last = entry;
        at += entrySize;
    }
    return 0;
}

// The named stream's stand-in, opened as the engine asked for the stream;
// null when the open is not one of a stream.
inline bool openStandInStream(PHANDLE file, ACCESS_MASK access, POBJECT_ATTRIBUTES name, NTSTATUS& result) {
    if (name->RootDirectory == nullptr || name->ObjectName == nullptr || name->ObjectName->Length == 0 ||
        name->ObjectName->Buffer[0] != L':') {
        return false;
    }
    const std::wstring streamName(name->ObjectName->Buffer, name->ObjectName->Length / sizeof(wchar_t));
    streamLog.opened.push_back(streamName);
    if (streamName == streamLog.failOpenOf) {
        result = streamLog.failStatus;
        return true;
    }
    const std::wstring standIn = standInOf(finalPathOfHandle(name->RootDirectory), streamName);
    *file = CreateFileW(engine::toLongPath(standIn).c_str(), access & ~SYNCHRONIZE, 0, nullptr, OPEN_EXISTING,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
    result = *file != INVALID_HANDLE_VALUE ? 0 : static_cast<NTSTATUS>(0xC0000034);  // STATUS_OBJECT_NAME_NOT_FOUND
    return true;
}

// Every change the engine makes to an item goes through SetFileInformationByHandle;
// each one is recorded with the file number of the handle's object, and
// passed on to the platform unless the test asks it to fail. A rename
// relative to a folder handle, which Wine refuses, can be answered as
// Windows does; POSIX deletion can be refused as older systems do.
struct Change {
    FILE_INFO_BY_HANDLE_CLASS kind;
    std::uint64_t itemIndex = 0;
    std::wstring newName;     // renames: the name given
    bool relative = false;    // renames: relative to a folder handle
    BOOL succeeded = FALSE;
};
struct ChangeLog {
    std::vector<Change> changes;
    bool failRenames = false;
    bool failRemovals = false;        // both disposition forms
    DWORD failCode = ERROR_ACCESS_DENIED;
    bool acceptRelativeRenames = false;  // as Windows does, where Wine refuses
    bool acceptPosixRemoval = false;     // as Windows 10 does on NTFS, where Wine refuses
    bool refusePosixRemoval = false;     // as Windows before 10 and FAT volumes do
};
inline ChangeLog changeLog;
// Under Wine a rename goes by path: a folder swapped on the way sends it
// elsewhere. renamesLandIn, when set, is the folder (plain form) every
// rename through recordingSetInformation lands in instead of the one asked.
inline std::wstring renamesLandIn;


inline std::uint64_t indexOfHandle(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(handle, &information)) return 0;
    return (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
}

// The file number of the item at path itself, never of what a link there
// leads to; 0 when it cannot be opened.
inline std::uint64_t indexOfPath(const std::wstring& path) {
    return indexOfHandle(engine::openItemItself(engine::toLongPath(path)).get());
}

inline constexpr auto fileDispositionInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);

inline BOOL WINAPI recordingSetInformation(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID record, DWORD size) {
    Change change{kind, indexOfHandle(file), {}, false, FALSE};
    BOOL result = FALSE;
    DWORD error = ERROR_SUCCESS;
    if (kind == FileRenameInfo) {
        auto* rename = static_cast<FILE_RENAME_INFO*>(record);
        change.newName.assign(rename->FileName, rename->FileNameLength / sizeof(wchar_t));
        change.relative = rename->RootDirectory != nullptr;
        if (changeLog.failRenames) {
            error = changeLog.failCode;
        } else if (!renamesLandIn.empty()) {
            const std::wstring leaf = change.newName.substr(change.newName.rfind(L'\\') + 1);
            const std::wstring full = L"\\??\\" + engine::joinPath(renamesLandIn, leaf);
            std::vector<std::uint8_t> redirected(sizeof(FILE_RENAME_INFO) + full.size() * sizeof(wchar_t));
            auto* elsewhere = reinterpret_cast<FILE_RENAME_INFO*>(redirected.data());
            elsewhere->FileNameLength = static_cast<DWORD>(full.size() * sizeof(wchar_t));
            full.copy(elsewhere->FileName, full.size());
            result = SetFileInformationByHandle(file, kind, elsewhere, static_cast<DWORD>(redirected.size()));
            error = GetLastError();
        } else if (change.relative && changeLog.acceptRelativeRenames) {
            // The name in the folder the handle names, as Windows takes it.
            const std::wstring folderPath = finalPathOfHandle(rename->RootDirectory);
            const std::wstring full = L"\\??\\" + engine::joinPath(folderPath, change.newName);
            std::vector<std::uint8_t> translated(sizeof(FILE_RENAME_INFO) + full.size() * sizeof(wchar_t));
            auto* absolute = reinterpret_cast<FILE_RENAME_INFO*>(translated.data());
            absolute->ReplaceIfExists = rename->ReplaceIfExists;
            absolute->FileNameLength = static_cast<DWORD>(full.size() * sizeof(wchar_t));
            full.copy(absolute->FileName, full.size());
            result = SetFileInformationByHandle(file, kind, absolute, static_cast<DWORD>(translated.size()));
            error = GetLastError();
        } else {
            result = SetFileInformationByHandle(file, kind, record, size);
            error = GetLastError();
        }
    } else if (kind == FileDispositionInfo || kind == fileDispositionInfoEx) {
        if (changeLog.failRemovals) {
            error = changeLog.failCode;
        } else if (kind == fileDispositionInfoEx && changeLog.refusePosixRemoval) {
            error = ERROR_INVALID_PARAMETER;
        } else if (kind == fileDispositionInfoEx && changeLog.acceptPosixRemoval) {
            // Removed as the last handle closes rather than at once; the
            // engine only looks for the name after closing its handles.
            FILE_DISPOSITION_INFO plain{};
            plain.DeleteFile = TRUE;
            result = SetFileInformationByHandle(file, FileDispositionInfo, &plain, sizeof(plain));
            error = GetLastError();
        } else {
            result = SetFileInformationByHandle(file, kind, record, size);
            error = GetLastError();
        }
    } else {
        result = SetFileInformationByHandle(file, kind, record, size);
        error = GetLastError();
    }
    change.succeeded = result;
    changeLog.changes.push_back(change);
    SetLastError(error);
    return result;
}

// A reopen of a checked handle that reaches another object, as Wine's
// reopen by name does once another program has swapped a folder on the way:
// the reopen of the kind named opens other instead (with the access and
// sharing asked), every other reopen is the platform's.
enum class Reopen { None, Attributes, Writing, Removal };
struct ReopenLog {
    Reopen landsElsewhere = Reopen::None;
    std::wstring other;
    int elsewhere = 0;  // reopens that reached other
};
inline ReopenLog reopenLog;

inline HANDLE WINAPI fakeReopen(HANDLE item, DWORD access, DWORD share, DWORD flags) {
    const Reopen kind = (access & GENERIC_WRITE) != 0 ? Reopen::Writing
                        : (access & DELETE) != 0      ? Reopen::Removal
                                                      : Reopen::Attributes;
    if (kind != reopenLog.landsElsewhere) return ReOpenFile(item, access, share, flags);
    ++reopenLog.elsewhere;
    return CreateFileW(reopenLog.other.c_str(), access, share, nullptr, OPEN_EXISTING,
                       flags | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// The renames in the log: the names given, in order.
inline std::vector<std::wstring> renamedTo() {
    std::vector<std::wstring> names;
    for (const Change& change : changeLog.changes) {
        if (change.kind == FileRenameInfo && change.succeeded) {
            names.push_back(change.newName.substr(change.newName.rfind(L'\\') + 1));
        }
    }
    return names;
}

// The engine's progress seam as a run that never stops answers it, with a
// call of the test's inside every wait, where another program can act while
// the engine waits for the drive.
class WaitHookProgress final : public engine::EraseProgress {
public:
    std::function<void()> onWait;  // called inside every wait, before the call

    void fileBegins(std::uint64_t) override {}
    bool written(std::uint64_t) override { return false; }
    bool beforeWait() override { return false; }
    BOOL wait(const std::function<BOOL()>& call, std::uint64_t) override {
        if (onWait) onWait();
        return call();
    }
};

// Items as a volume with reparse points and files stored online would show
// them: the attribute word a path reports, and what a handle opened on the
// item itself reads as its tag. Every other path and handle is answered by
// the platform. The items are real files and folders, so everything else
// the engine does with them happens for real.
struct FakedItem {
    DWORD attributes = 0;
    DWORD tag = 0;       // 0: the handle reaches no reparse point (as Wine's unix links do)
    DWORD tagError = 0;  // not 0: reading the tag fails with this error
    std::wstring finalPath;  // where the item really is, to know it by its handles
};
struct ItemLog {
    std::map<std::wstring, FakedItem> items;  // by long path, as the engine asks
    int attributeQueries = 0;
};
inline ItemLog itemLog;


// Where the file or folder at path really is (plain form); empty when it
// cannot be opened.
inline std::wstring finalPathOfPath(const std::wstring& path) {
    HANDLE handle = CreateFileW(engine::toLongPath(path).c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    const std::wstring finalPath = handle != INVALID_HANDLE_VALUE ? finalPathOfHandle(handle) : std::wstring();
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    return finalPath;
}

inline DWORD WINAPI fakeItemAttributes(LPCWSTR path) {
    ++itemLog.attributeQueries;
    const auto found = itemLog.items.find(path);
    return found != itemLog.items.end() ? found->second.attributes : GetFileAttributesW(path);
}

inline BOOL WINAPI fakeAttributeTagInfo(HANDLE handle, FILE_ATTRIBUTE_TAG_INFO& tag) {
    const std::wstring finalPath = finalPathOfHandle(handle);
    for (const auto& [path, item] : itemLog.items) {
        if (finalPath.empty() || !common::samePath(item.finalPath, finalPath)) continue;
        if (item.tagError != 0) {
            SetLastError(item.tagError);
            return FALSE;
        }
        tag.FileAttributes = item.tag != 0 ? item.attributes : item.attributes & ~FILE_ATTRIBUTE_REPARSE_POINT;
        tag.ReparseTag = item.tag;
        return TRUE;
    }
    return engine::seam::platform::readAttributeTag(handle, tag);
}

// Lets the existing file or folder at path show these attributes and tag.
inline void fakeItem(const std::wstring& path, DWORD attributes, DWORD tag = 0, DWORD tagError = 0) {
    itemLog.items[engine::toLongPath(path)] = FakedItem{attributes, tag, tagError, finalPathOfPath(path)};
    engine::seam::calls.attributesByName = fakeItemAttributes;
    engine::seam::calls.readAttributeTag = fakeAttributeTagInfo;
}

// The allocated ranges a file system with sparse files reports, for any
// handle, at most two per answer (ERROR_MORE_DATA when more follow), and
// only to a handle that may read the data, as Windows does. A file system
// that cannot tell fails the query (Wine's answers ERROR_NOT_SUPPORTED).
struct RangeLog {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;  // start, end
    DWORD failure = 0;  // not 0: every query fails with this error
    int queries = 0;
    int refusedForAccess = 0;
};
inline RangeLog rangeLog;

inline BOOL WINAPI fakeAllocatedRanges(HANDLE file, DWORD code, LPVOID input, DWORD inputSize, LPVOID output,
                                       DWORD outputSize, LPDWORD returned, LPOVERLAPPED) {
    ++rangeLog.queries;
    *returned = 0;
    DWORD read = 0;
    std::uint8_t probe = 0;
    if (!ReadFile(file, &probe, 0, &read, nullptr)) {
        ++rangeLog.refusedForAccess;
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (code != FSCTL_QUERY_ALLOCATED_RANGES || inputSize < sizeof(FILE_ALLOCATED_RANGE_BUFFER)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (rangeLog.failure != 0) {
        SetLastError(rangeLog.failure);
        return FALSE;
    }
    const auto* query = static_cast<const FILE_ALLOCATED_RANGE_BUFFER*>(input);
    const auto from = static_cast<std::uint64_t>(query->FileOffset.QuadPart);
    const auto to = from + static_cast<std::uint64_t>(query->Length.QuadPart);
    auto* answer = static_cast<FILE_ALLOCATED_RANGE_BUFFER*>(output);
    const std::size_t room = std::min<std::size_t>(2, outputSize / sizeof(FILE_ALLOCATED_RANGE_BUFFER));
    std::size_t given = 0;
    for (const auto& [start, end] : rangeLog.ranges) {
        if (end <= from || start >= to) continue;
        if (given == room) {
            SetLastError(ERROR_MORE_DATA);
            return FALSE;
        }
        answer[given].FileOffset.QuadPart = static_cast<LONGLONG>(start);
        answer[given].Length.QuadPart = static_cast<LONGLONG>(end - start);
        *returned = static_cast<DWORD>(++given * sizeof(FILE_ALLOCATED_RANGE_BUFFER));
    }
    return TRUE;
}

inline void fakeAllocatedRanges(std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges, DWORD failure = 0) {
    rangeLog = RangeLog{};
    rangeLog.ranges = std::move(ranges);
    rangeLog.failure = failure;
    engine::seam::calls.allocatedRanges = fakeAllocatedRanges;
}

// Volumes and identities as file systems and machines that do not exist here
// would show them: the file system and serial number the volume of a listed
// item (and of everything below it) reports, and the index a listed item
// reports. Items are known by their final paths, so every way to them sees
// the same; every other handle is answered by the platform. The volume's
// queries are counted: they are what a capture must not make per file.
struct FakedVolume {
    std::wstring fileSystem;  // empty: the query fails
    DWORD serial = 0;
    DWORD flags = 0;          // FILE_NAMED_STREAMS and the like
};
struct VolumeLog {
    std::map<std::wstring, FakedVolume> volumes;     // by final path of the folder
    std::map<std::wstring, std::uint64_t> indexes;  // by final path of the item
    bool failIndexes = false;     // every index query fails
    bool failFileIdInfo = false;  // the volume gives no FILE_ID_INFO
    int volumeQueries = 0;
};
inline VolumeLog volumeLog;

// The entry for the item or the nearest folder above it; null when none.
template <typename Value>
const Value* listedFor(const std::map<std::wstring, Value>& listed, const std::wstring& finalPath, bool below) {
    for (const auto& [path, value] : listed) {
        if (common::samePath(path, finalPath)) return &value;
        if (below && engine::isInsideFolder(finalPath, path)) return &value;
    }
    return nullptr;
}

inline BOOL WINAPI fakeVolumeInformation(HANDLE item, LPWSTR volumeName, DWORD volumeNameSize, LPDWORD serial,
                                         LPDWORD maximumComponentLength, LPDWORD flags, LPWSTR fileSystem,
                                         DWORD fileSystemSize) {
    ++volumeLog.volumeQueries;
    const FakedVolume* volume = listedFor(volumeLog.volumes, finalPathOfHandle(item), true);
    if (volume == nullptr) {
        return GetVolumeInformationByHandleW(item, volumeName, volumeNameSize, serial, maximumComponentLength,
                                             flags, fileSystem, fileSystemSize);
    }
    if (volume->fileSystem.empty()) {
        SetLastError(ERROR_INVALID_FUNCTION);
        return FALSE;
    }
    if (serial != nullptr) *serial = volume->serial;
    if (flags != nullptr) *flags = volume->flags;
    volume->fileSystem.copy(fileSystem, fileSystemSize - 1);
    fileSystem[std::min<std::size_t>(volume->fileSystem.size(), fileSystemSize - 1)] = L'\0';
    return TRUE;
}

inline NTSTATUS NTAPI fakeStreamListing(HANDLE file, PVOID listing, ULONG size) {
    if (!streamLog.records.empty() || streamLog.listingFailure != 0) return listStreams(file, listing, size);
    return engine::seam::platform::readStreamListing(file, listing, size);
}

inline NTSTATUS NTAPI fakeFileIndex(HANDLE item, ULONGLONG& index) {
    if (volumeLog.failIndexes) return static_cast<NTSTATUS>(0xC0000022);  // STATUS_ACCESS_DENIED
    if (const std::uint64_t* listed = listedFor(volumeLog.indexes, finalPathOfHandle(item), false)) {
        index = *listed;
        return 0;
    }
    return engine::seam::platform::readFileIndex(item, index);
}

inline NTSTATUS NTAPI fakeCreateFile(PHANDLE file, ACCESS_MASK access, POBJECT_ATTRIBUTES name,
                                     PIO_STATUS_BLOCK status, PLARGE_INTEGER allocation, ULONG attributes,
                                     ULONG share, ULONG disposition, ULONG options, PVOID extended,
                                     ULONG extendedSize) {
    NTSTATUS result = 0;
    if (openStandInStream(file, access, name, result)) return result;
    return NtCreateFile(file, access, name, status, allocation, attributes, share, disposition, options, extended,
                        extendedSize);
}

inline BOOL WINAPI fakeFileIdInfo(HANDLE item, engine::seam::FileIdRecord& id) {
    if (volumeLog.failFileIdInfo) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return engine::seam::platform::readFileId(item, id);
}

// Lets the existing folder at path (and everything below it) lie on a volume
// with this file system (empty: a volume that does not answer) and serial.
inline void fakeVolume(const std::wstring& path, const std::wstring& fileSystem, DWORD serial = 0, DWORD flags = 0) {
    volumeLog.volumes[finalPathOfPath(path)] = FakedVolume{fileSystem, serial, flags};
    engine::seam::calls.volumeInformation = fakeVolumeInformation;
    engine::seam::calls.readFileId = fakeFileIdInfo;
}

// Times a file on FAT reports, by final path: a name created again within
// seconds of the last one's removal takes its creation time (tunnelling).
inline std::map<std::wstring, LONGLONG> fakedCreationTimes;
inline BOOL WINAPI fakeFatTimes(HANDLE item, FILE_BASIC_INFO& basic) {
    if (!engine::seam::platform::readBasicInfo(item, basic)) return FALSE;
    const auto faked = fakedCreationTimes.find(finalPathOfHandle(item));
    if (faked != fakedCreationTimes.end()) basic.CreationTime.QuadPart = faked->second;
    return TRUE;
}
inline void fakeCreationTime(const std::wstring& path, LONGLONG creationTime) {
    fakedCreationTimes[finalPathOfPath(path)] = creationTime;
    engine::seam::calls.readBasicInfo = fakeFatTimes;
}

// Lets the existing item at path report this index.
inline void fakeIndex(const std::wstring& path, std::uint64_t index) {
    volumeLog.indexes[finalPathOfPath(path)] = index;
}

// Named streams for the next file listed (see StreamLog).
inline void fakeNamedStreams(std::vector<std::pair<std::wstring, std::int64_t>> records) {
    streamLog = StreamLog{};
    streamLog.records = std::move(records);
}

// Final paths that cannot be read, as Wine cannot read them past MAX_PATH
// and a volume without a drive letter has none: every handle whose object
// lies at or below one of these (plain form) fails with error.
struct FinalPathLog {
    std::vector<std::wstring> unreadableBelow;
    DWORD error = ERROR_MORE_DATA;
};
inline FinalPathLog finalPathLog;

inline DWORD WINAPI fakeFinalPath(HANDLE item, LPWSTR path, DWORD size, DWORD flags) {
    const std::wstring real = finalPathOfHandle(item);
    for (const std::wstring& below : finalPathLog.unreadableBelow) {
        if (!real.empty() && (common::samePath(real, below) || engine::isInsideFolder(real, below))) {
            SetLastError(finalPathLog.error);
            return 0;
        }
    }
    return GetFinalPathNameByHandleW(item, path, size, flags);
}

inline void failFinalPathsBelow(const std::wstring& path, DWORD error = ERROR_MORE_DATA) {
    finalPathLog.unreadableBelow.push_back(finalPathOfPath(path));
    finalPathLog.error = error;
    engine::seam::calls.finalPath = fakeFinalPath;
}

// Installs the recorders for one test and restores everything afterwards.
class SeamGuard {
public:
    explicit SeamGuard(const progress::ProgressReporter* reporter = nullptr) : savedHost_(common::hostCallbacks) {
        randomLog = RandomLog{};
        progressLog = ProgressLog{};
        streamLog = StreamLog{};
        changeLog = ChangeLog{};
        renamesLandIn.clear();
        reopenLog = ReopenLog{};
        engine::seam::calls.reopen = fakeReopen;
        finalPathLog = FinalPathLog{};
        fakedCreationTimes.clear();
        itemLog = ItemLog{};
        rangeLog = RangeLog{};
        volumeLog = VolumeLog{};
        engine::seam::calls.volumeInformation = fakeVolumeInformation;
        engine::seam::calls.readFileIndex = fakeFileIndex;
        engine::seam::calls.readStreamListing = fakeStreamListing;
        engine::seam::calls.openRelative = fakeCreateFile;
        engine::seam::calls.readFileId = fakeFileIdInfo;
        engine::seam::calls.changeItem = recordingSetInformation;
        progressLog.reporter = reporter;
        engine::seam::calls.randomSource = recordingRandomSource;
        common::hostCallbacks.wideProgressCallback = recordingProgress;
        common::hostCallbacks.ansiProgressCallback = nullptr;
    }
    ~SeamGuard() {
        engine::seam::restoreDefaults();
        common::hostCallbacks = savedHost_;
    }
    SeamGuard(const SeamGuard&) = delete;
    SeamGuard& operator=(const SeamGuard&) = delete;

private:
    common::HostCallbacks savedHost_;
};

// True when nobody holds the file open any more: an exclusive open succeeds.
inline bool nobodyHoldsOpen(const std::wstring& path) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    CloseHandle(h);
    return true;
}

}  // namespace engine_fakes
