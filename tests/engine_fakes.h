#pragma once
// Fakes shared by the engine's tests: they watch the random source and the
// progress callback, and fail them on request. Each test holds a SeamGuard,
// which puts the engine's platform calls and the host callbacks back when the
// test ends, whatever it asserted.

#include <windows.h>

#include <bcrypt.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common/host_interface.h"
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

// Installs the recorders for one test and restores everything afterwards.
class SeamGuard {
public:
    explicit SeamGuard(const progress::ProgressReporter* reporter = nullptr) : savedHost_(common::hostCallbacks) {
        randomLog = RandomLog{};
        progressLog = ProgressLog{};
        streamLog = StreamLog{};
        removalLog = RemovalLog{};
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
