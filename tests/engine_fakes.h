#pragma once
// Fakes shared by the engine's tests: they watch the random source and the
// progress callback, and fail them on request. Each test holds a SeamGuard,
// which puts the engine's platform calls and the host callbacks back when the
// test ends, whatever it asserted.

#include <windows.h>

#include <bcrypt.h>
#include <winioctl.h>

#include <winternl.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "common/host_interface.h"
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

// Named data streams as a volume with streams would list them. Opening one
// opens a real stand-in file beside the searched file instead
// ("file.txt:notes:$DATA" becomes "file.txt.notes"), so its bytes can be
// checked; a chosen stream fails to open instead.
struct StreamLog {
    std::vector<std::pair<std::wstring, std::int64_t>> records;  // name, StreamSize
    std::size_t next = 0;
    std::wstring searchedPath;
    int searches = 0;
    int closedSearches = 0;
    std::vector<std::wstring> opened;  // stream paths as the engine asked for them
    std::wstring failOpenOf;           // stream name whose open fails
    DWORD failCode = ERROR_ACCESS_DENIED;
};
inline StreamLog streamLog;
inline const HANDLE fakeSearch = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(0x5EA4C4));

inline void deliverStream(LPVOID record) {
    auto* data = static_cast<WIN32_FIND_STREAM_DATA*>(record);
    *data = WIN32_FIND_STREAM_DATA{};
    data->StreamSize.QuadPart = streamLog.records[streamLog.next].second;
    streamLog.records[streamLog.next].first.copy(data->cStreamName, MAX_PATH + 35);
}

inline HANDLE WINAPI fakeFindFirstStream(LPCWSTR path, STREAM_INFO_LEVELS, LPVOID record, DWORD) {
    ++streamLog.searches;
    streamLog.searchedPath = path;
    streamLog.next = 0;
    if (streamLog.records.empty()) {
        SetLastError(ERROR_HANDLE_EOF);
        return INVALID_HANDLE_VALUE;
    }
    deliverStream(record);
    return fakeSearch;
}

inline BOOL WINAPI fakeFindNextStream(HANDLE search, LPVOID record) {
    if (search != fakeSearch || ++streamLog.next >= streamLog.records.size()) {
        SetLastError(ERROR_HANDLE_EOF);
        return FALSE;
    }
    deliverStream(record);
    return TRUE;
}

inline BOOL WINAPI fakeCloseStreamSearch(HANDLE search) {
    if (search == fakeSearch) ++streamLog.closedSearches;
    return search == fakeSearch;
}

// "file.txt" + ":notes:$DATA" -> "file.txt.notes".
inline std::wstring standInOf(const std::wstring& filePath, const std::wstring& streamName) {
    const std::size_t end = streamName.find(L':', 1);
    return filePath + L"." + streamName.substr(1, end - 1);
}

inline HANDLE WINAPI fakeOpenStream(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                    DWORD disposition, DWORD flags, HANDLE templateFile) {
    const std::wstring streamPath = path;
    streamLog.opened.push_back(streamPath);
    const std::wstring streamName = streamPath.substr(streamLog.searchedPath.size());
    if (streamName == streamLog.failOpenOf) {
        SetLastError(streamLog.failCode);
        return INVALID_HANDLE_VALUE;
    }
    return CreateFileW(standInOf(streamLog.searchedPath, streamName).c_str(), access, share, security,
                       disposition, flags, templateFile);
}

inline void fakeNamedStreams(std::vector<std::pair<std::wstring, std::int64_t>> records) {
    streamLog = StreamLog{};
    streamLog.records = std::move(records);
    engine::seam::calls.findFirstStream = fakeFindFirstStream;
    engine::seam::calls.findNextStream = fakeFindNextStream;
    engine::seam::calls.closeStreamSearch = fakeCloseStreamSearch;
    engine::seam::calls.openStream = fakeOpenStream;
}

// The renames and deletions of the engine, passed on to the platform unless
// the test asks them to fail.
struct Move {
    std::wstring from;
    std::wstring to;
    DWORD flags;
};
struct RemovalLog {
    std::vector<Move> moves;
    bool failMoves = false;
    std::vector<std::wstring> deletes;
    bool failDeletes = false;
    DWORD failCode = ERROR_ACCESS_DENIED;
};
inline RemovalLog removalLog;

inline BOOL WINAPI recordingMoveFile(LPCWSTR from, LPCWSTR to, DWORD flags) {
    removalLog.moves.push_back({from, to, flags});
    if (removalLog.failMoves) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return MoveFileExW(from, to, flags);
}

inline BOOL WINAPI recordingDeleteFile(LPCWSTR path) {
    removalLog.deletes.push_back(path);
    if (removalLog.failDeletes) {
        SetLastError(removalLog.failCode);
        return FALSE;
    }
    return DeleteFileW(path);
}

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

inline std::wstring finalPathOfHandle(HANDLE handle) {
    std::wstring path;
    return engine::finalPathOf(handle, path) ? path : std::wstring();
}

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

inline BOOL WINAPI fakeAttributeTagInfo(HANDLE handle, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID record, DWORD size) {
    const std::wstring finalPath = finalPathOfHandle(handle);
    for (const auto& [path, item] : itemLog.items) {
        if (finalPath.empty() || lstrcmpiW(item.finalPath.c_str(), finalPath.c_str()) != 0) continue;
        if (item.tagError != 0) {
            SetLastError(item.tagError);
            return FALSE;
        }
        auto* tag = static_cast<FILE_ATTRIBUTE_TAG_INFO*>(record);
        tag->FileAttributes = item.tag != 0 ? item.attributes : item.attributes & ~FILE_ATTRIBUTE_REPARSE_POINT;
        tag->ReparseTag = item.tag;
        return TRUE;
    }
    return GetFileInformationByHandleEx(handle, kind, record, size);
}

// Lets the existing file or folder at path show these attributes and tag.
inline void fakeItem(const std::wstring& path, DWORD attributes, DWORD tag = 0, DWORD tagError = 0) {
    itemLog.items[engine::toLongPath(path)] = FakedItem{attributes, tag, tagError, finalPathOfPath(path)};
    engine::seam::calls.fileAttributes = fakeItemAttributes;
    engine::seam::calls.attributeTagInfo = fakeAttributeTagInfo;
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
        if (lstrcmpiW(path.c_str(), finalPath.c_str()) == 0) return &value;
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
    volume->fileSystem.copy(fileSystem, fileSystemSize - 1);
    fileSystem[std::min<std::size_t>(volume->fileSystem.size(), fileSystemSize - 1)] = L'\0';
    return TRUE;
}

inline NTSTATUS NTAPI fakeFileIndex(HANDLE item, PIO_STATUS_BLOCK status, PVOID record, ULONG size,
                                    FILE_INFORMATION_CLASS kind) {
    if (volumeLog.failIndexes) return static_cast<NTSTATUS>(0xC0000022);  // STATUS_ACCESS_DENIED
    const std::uint64_t* index = listedFor(volumeLog.indexes, finalPathOfHandle(item), false);
    if (index == nullptr) return NtQueryInformationFile(item, status, record, size, kind);
    static_cast<LARGE_INTEGER*>(record)->QuadPart = static_cast<LONGLONG>(*index);
    return 0;
}

inline BOOL WINAPI fakeFileIdInfo(HANDLE item, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID record, DWORD size) {
    if (volumeLog.failFileIdInfo) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return GetFileInformationByHandleEx(item, kind, record, size);
}

// Lets the existing folder at path (and everything below it) lie on a volume
// with this file system (empty: a volume that does not answer) and serial.
inline void fakeVolume(const std::wstring& path, const std::wstring& fileSystem, DWORD serial = 0) {
    volumeLog.volumes[finalPathOfPath(path)] = FakedVolume{fileSystem, serial};
    engine::seam::calls.volumeInformation = fakeVolumeInformation;
    engine::seam::calls.fileIdInfo = fakeFileIdInfo;
}

// Lets the existing item at path report this index.
inline void fakeIndex(const std::wstring& path, std::uint64_t index) {
    volumeLog.indexes[finalPathOfPath(path)] = index;
    engine::seam::calls.fileIndex = fakeFileIndex;
}

// Installs the recorders for one test and restores everything afterwards.
class SeamGuard {
public:
    explicit SeamGuard(const progress::ProgressReporter* reporter = nullptr) : savedHost_(common::hostCallbacks) {
        randomLog = RandomLog{};
        progressLog = ProgressLog{};
        streamLog = StreamLog{};
        removalLog = RemovalLog{};
        itemLog = ItemLog{};
        rangeLog = RangeLog{};
        volumeLog = VolumeLog{};
        engine::seam::calls.volumeInformation = fakeVolumeInformation;
        engine::seam::calls.fileIndex = fakeFileIndex;
        engine::seam::calls.fileIdInfo = fakeFileIdInfo;
        engine::seam::calls.moveFile = recordingMoveFile;
        engine::seam::calls.deleteFile = recordingDeleteFile;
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
