// Figures for the erase paths, for bench/run.sh to collect: the plugin's own
// code against a bare loop of exactly the platform calls that the erase has
// to make, on data the script prepares, plus the cost of composing the
// confirmation and ordering the folders for large requests.
//
// Usage (paths in Windows form, e.g. Z:\tmp\...):
//   shredmoor_bench large-plugin FILE     wipeFile on one file, progress window shown
//   shredmoor_bench large-plugin-host FILE  the same, progress to a host callback
//   shredmoor_bench large-bare FILE       the bare call sequence on one file
//   shredmoor_bench large-bare-once FILE  the same, flushed once per range
//   shredmoor_bench small-plugin FOLDER   runEraseBatch on every file in FOLDER
//   shredmoor_bench small-wipe FOLDER     wipeFile alone on every file, no batch
//   shredmoor_bench small-bare FOLDER     the bare call sequence on every file
//   shredmoor_bench scale [N1 N2]         confirmationText / folderRemovalPositions
//   shredmoor_bench capture FOLDER        a Move capture of every file in FOLDER
//   shredmoor_bench parts                 what the plugin adds per file, piece by piece
//   shredmoor_bench passes FOLDER         the batch's passes before the first file, per file
//   shredmoor_bench random [MIB]          the random source alone, 1 MiB per call (default 256 MiB)
//
// Each figure is one line of key=value pairs starting with "figure=". Nothing
// here judges the figures: the program fails only when an erase it drove did
// not erase, so that a wrong figure is never taken for a fast one.
#include <windows.h>

#include <bcrypt.h>
#include <winternl.h>
#include <commctrl.h>
#include <psapi.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "batch/byte_total.h"
#include "batch/driver.h"
#include "batch/progress_outlets.h"
#include "batch/messages.h"
#include "batch/request.h"
#include "batch/session.h"
#include "common/host_interface.h"
#include "common/text.h"
#include "engine/overwrite.h"
#include "engine/checks.h"
#include "engine/handles.h"
#include "engine/inspect.h"
#include "engine/paths.h"
#include "engine/wipe_file.h"
#include "plugin/exports.h"
#include "progress/reporter.h"
#include "progress/run.h"
#include "tools/standin/message_boxes.h"

namespace {

constexpr std::size_t blockSize = 1048576;
constexpr wchar_t nameAlphabet[] = L"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

double now() {
    static const double ticksPerSecond = [] {
        LARGE_INTEGER frequency;
        QueryPerformanceFrequency(&frequency);
        return static_cast<double>(frequency.QuadPart);
    }();
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return static_cast<double>(counter.QuadPart) / ticksPerSecond;
}

struct Memory {
    std::uint64_t workingSet = 0;
    std::uint64_t peakWorkingSet = 0;
};

Memory memoryNow() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    Memory memory;
    if (GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) {
        memory.workingSet = counters.WorkingSetSize;
        memory.peakWorkingSet = counters.PeakWorkingSetSize;
    }
    return memory;
}

// How far the peak rose above where the process stood before the work: the
// peak itself may predate the work, so take the larger of the two bases.
std::uint64_t peakGrowthKiB(const Memory& before, const Memory& after) {
    const std::uint64_t base = std::max(before.peakWorkingSet, before.workingSet);
    return after.peakWorkingSet > base ? (after.peakWorkingSet - base) / 1024 : 0;
}

std::string narrow(const std::wstring& text) {
    return common::toAnsi(text);
}

std::wstring longForm(const std::wstring& path) {
    if (path.rfind(L"\\\\?\\", 0) == 0) return path;
    return L"\\\\?\\" + path;
}

std::uint64_t fileSize(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(longForm(path).c_str(), GetFileExInfoStandard, &data)) return 0;
    return (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

bool exists(const std::wstring& path) {
    return GetFileAttributesW(longForm(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The plain files directly in folder, by name, so that both contenders meet
// them in the same order.
std::vector<std::wstring> filesIn(const std::wstring& folder) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW(longForm(folder + L"\\*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) names.emplace_back(entry.cFileName);
    } while (FindNextFileW(search, &entry));
    FindClose(search);
    std::sort(names.begin(), names.end());
    return names;
}

// ---------------------------------------------------------------------------
// The bare loop: the calls the erase of one file makes, in its order, with
// its sizes and flushes, and nothing else. No safety checks beyond what
// decides the calls, no reason texts, no progress, one buffer for the run.
// The flushes follow the erase's rule (a flush whenever the slice that the
// drive stores in a set time is written, the file cut from its end down in
// slices, the data and the slack flushed once at their end);
// slicedFlushes false gives the loop without the slices, one flush for the
// data and slack and one cut, so that the table shows what the rule costs.

struct BareFlushes {
    bool sliced = true;
    std::uint64_t slice = engine::smallestFlushSlice;
    std::uint64_t unflushed = 0;

    bool flush(HANDLE file) {
        const double start = now();
        if (!FlushFileBuffers(file)) return false;
        if (unflushed != 0) {
            slice = engine::nextFlushSlice(slice, unflushed, static_cast<std::uint64_t>((now() - start) * 1000));
        }
        unflushed = 0;
        return true;
    }
};

bool bareWriteRange(HANDLE file, std::uint64_t start, std::uint64_t end, std::uint8_t* buffer,
                    BareFlushes& flushes) {
    LARGE_INTEGER distance;
    distance.QuadPart = static_cast<LONGLONG>(start);
    if (!SetFilePointerEx(file, distance, nullptr, FILE_BEGIN)) return false;
    std::uint64_t remaining = end > start ? end - start : 0;
    while (remaining > 0) {
        const ULONG n = static_cast<ULONG>(std::min<std::uint64_t>(remaining, blockSize));
        if (BCryptGenRandom(nullptr, buffer, n, BCRYPT_USE_SYSTEM_PREFERRED_RNG) < 0) return false;
        DWORD written = 0;
        if (!WriteFile(file, buffer, n, &written, nullptr) || written != n) return false;
        remaining -= n;
        flushes.unflushed += n;
        if (flushes.sliced && flushes.unflushed >= flushes.slice && remaining > 0 && !flushes.flush(file)) {
            return false;
        }
    }
    return true;
}

void bareTruncate(HANDLE file, bool sliced) {
    LARGE_INTEGER size{};
    std::uint64_t end = GetFileSizeEx(file, &size) ? static_cast<std::uint64_t>(size.QuadPart) : 0;
    do {
        end = sliced && end > engine::truncationSlice ? end - engine::truncationSlice : 0;
        LARGE_INTEGER at{};
        at.QuadPart = static_cast<LONGLONG>(end);
        SetFilePointerEx(file, at, nullptr, FILE_BEGIN);
        SetEndOfFile(file);
    } while (end > 0);
}

// A name opened relative to a held folder, for its attributes, as the erase
// opens every item and looks up every name.
HANDLE openInFolder(HANDLE folder, const std::wstring& name) {
    DWORD error = ERROR_SUCCESS;
    // Empty is INVALID_HANDLE_VALUE, which is what the loop tests for.
    return engine::openRelative(folder, name, engine::RelativeOpen::ItemLook, error).release();
}

std::uint64_t indexOf(HANDLE item) {
    IO_STATUS_BLOCK status{};
    LARGE_INTEGER index{};
    NtQueryInformationFile(item, &status, &index, sizeof(index), static_cast<FILE_INFORMATION_CLASS>(6));
    return static_cast<std::uint64_t>(index.QuadPart);
}

bool renameInFolder(HANDLE file, HANDLE folder, const std::wstring& folderPath, const std::wstring& name) {
    // Relative to the folder first, refused under Wine; then by the folder's path.
    for (const bool relative : {true, false}) {
        const std::wstring target = relative ? name : L"\\??\\" + folderPath.substr(4) + name;
        std::vector<std::uint8_t> record(sizeof(FILE_RENAME_INFO) + target.size() * sizeof(wchar_t));
        auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(record.data());
        rename->RootDirectory = relative ? folder : nullptr;
        rename->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
        target.copy(rename->FileName, target.size());
        if (SetFileInformationByHandle(file, FileRenameInfo, rename, static_cast<DWORD>(record.size()))) return true;
    }
    return false;
}

// The platform calls one file's erase makes, in its order: the folder held,
// the file opened in it and checked on that handle (its kind, where it
// really is, its number), reopened for writing, written and cut, its named
// streams listed through the handle, three names each confirmed before the
// rename through the handle, the removal through the handle, and a last
// look that the name is gone.
bool bareErase(const std::wstring& path, std::uint8_t* buffer, bool slicedFlushes = true) {
    const std::wstring longPath = longForm(path);
    const std::size_t slash = longPath.rfind(L'\\');
    const std::wstring folderPath = longPath.substr(0, slash + 1);
    std::wstring name = longPath.substr(slash + 1);
    HANDLE folder = CreateFileW(folderPath.c_str(), FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                                nullptr);
    if (folder == INVALID_HANDLE_VALUE) return false;
    wchar_t finalPath[MAX_PATH];
    GetFinalPathNameByHandleW(folder, finalPath, MAX_PATH, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    HANDLE item = openInFolder(folder, name);
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (item == INVALID_HANDLE_VALUE || !GetFileInformationByHandleEx(item, FileAttributeTagInfo, &tag, sizeof(tag))) {
        CloseHandle(folder);
        return false;
    }
    if (GetFinalPathNameByHandleW(item, finalPath, MAX_PATH, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS) == 0) {
        CloseHandle(item);
        CloseHandle(folder);
        return false;
    }
    const std::uint64_t index = indexOf(item);
    if ((tag.FileAttributes & 0x7) != 0) {
        FILE_BASIC_INFO basic{};
        basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
        SetFileInformationByHandle(item, FileBasicInfo, &basic, sizeof(basic));
    }
    HANDLE file = ReOpenFile(item, GENERIC_WRITE | DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, 0, 0);
    FILE_STANDARD_INFO standard;
    if (file == INVALID_HANDLE_VALUE || indexOf(file) != index ||
        !GetFileInformationByHandleEx(file, FileStandardInfo, &standard, sizeof standard)) {
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
        CloseHandle(item);
        CloseHandle(folder);
        return false;
    }
    const auto dataSize = static_cast<std::uint64_t>(standard.EndOfFile.QuadPart);
    const auto allocation = static_cast<std::uint64_t>(standard.AllocationSize.QuadPart);
    const std::uint64_t slack = allocation > dataSize ? allocation - dataSize : 0;
    BareFlushes flushes;
    flushes.sliced = slicedFlushes;
    bool written = bareWriteRange(file, 0, dataSize, buffer, flushes);
    if (written) written = bareWriteRange(file, dataSize, dataSize + slack, buffer, flushes);
    if (!flushes.flush(file)) written = false;
    bareTruncate(file, slicedFlushes);
    FlushFileBuffers(file);

    // Under Wine the listing fails at once; on Windows a file without named
    // streams still reports its main stream, which is skipped.
    std::vector<std::uint8_t> streams(4096);
    IO_STATUS_BLOCK status{};
    NtQueryInformationFile(file, &status, streams.data(), static_cast<ULONG>(streams.size()),
                           static_cast<FILE_INFORMATION_CLASS>(22));

    std::vector<std::uint8_t> bytes(std::max<std::size_t>(name.size(), 1));
    for (int rename = 0; rename < 3; ++rename) {
        HANDLE now = openInFolder(folder, name);
        if (now == INVALID_HANDLE_VALUE) break;
        const bool same = indexOf(now) == index &&
                          GetFinalPathNameByHandleW(now, finalPath, MAX_PATH, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS) != 0;
        CloseHandle(now);
        if (!same) break;
        BCryptGenRandom(nullptr, bytes.data(), static_cast<ULONG>(bytes.size()), BCRYPT_USE_SYSTEM_PREFERRED_RNG);
        std::wstring next;
        for (std::uint8_t b : bytes) next += nameAlphabet[b % 36];
        if (renameInFolder(file, folder, folderPath, next)) name = std::move(next);
    }
    DWORD posix = 0x3;
    FILE_DISPOSITION_INFO plain{TRUE};
    const bool disposed = SetFileInformationByHandle(file, static_cast<FILE_INFO_BY_HANDLE_CLASS>(21), &posix,
                                                     sizeof(posix)) ||
                          SetFileInformationByHandle(file, FileDispositionInfo, &plain, sizeof(plain));
    CloseHandle(file);
    CloseHandle(item);
    HANDLE left = openInFolder(folder, name);
    const bool gone = left == INVALID_HANDLE_VALUE;
    if (!gone) CloseHandle(left);
    CloseHandle(folder);
    return disposed && gone && written;
}

// ---------------------------------------------------------------------------

int hostProgressCalls = 0;

int WINAPI countingProgress(int, const wchar_t*, const wchar_t*, int) {
    ++hostProgressCalls;
    return 0;
}

// ownWindow: as the batch erases a file, under the progress window with one
// forced update first; otherwise as the single-file route does, with the
// host's callback (counted, to show whether the throttle holds).
int largePlugin(const std::wstring& path, bool ownWindow) {
    const std::uint64_t bytes = fileSize(path);
    common::hostCallbacks.wideProgressCallback = &countingProgress;
    progress::Run windowRun = batch::windowRun();
    progress::Run hostRun = batch::hostCallbackRun();
    progress::ProgressReporter reporter(ownWindow ? windowRun : hostRun);
    reporter.sourceName = path;
    reporter.targetName = L"\\bench";
    if (ownWindow) {
        reporter.fileIndex = 1;
        reporter.fileCount = 1;
        reporter.totalBytes = bytes;
        windowRun.openWindow();
    }
    batch::WipeTally tally;
    std::wstring reason;
    batch::WindowProgress windowOutlet(reporter, windowRun);
    batch::HostCallbackProgress hostOutlet(reporter);
    engine::EraseProgress& outlet = ownWindow ? static_cast<engine::EraseProgress&>(windowOutlet) : hostOutlet;
    const Memory before = memoryNow();
    const double start = now();
    if (ownWindow) (void)reporter.update(true);
    const engine::Outcome<void> wiped = engine::wipeFile(path, outlet, tally);
    const double seconds = now() - start;
    const engine::FileEraseResult result = wiped ? engine::FileEraseResult::Erased : wiped.failure().result;
    if (!wiped) reason = wiped.failure().reason;
    const Memory after = memoryNow();
    const bool window = windowRun.window().handle() != nullptr;
    windowRun.closeWindow();
    const bool erased = result == engine::FileEraseResult::Erased && !exists(path);
    std::printf("figure=%s bytes=%llu seconds=%.4f mb_per_s=%.2f peak_ws_growth_kib=%llu "
                "window=%d host_progress_calls=%d result=%d erased=%d reason=\"%s\"\n",
                ownWindow ? "large-plugin" : "large-plugin-host", static_cast<unsigned long long>(bytes),
                seconds, bytes / seconds / 1e6,
                static_cast<unsigned long long>(peakGrowthKiB(before, after)), window ? 1 : 0,
                hostProgressCalls, static_cast<int>(result), erased ? 1 : 0, narrow(reason).c_str());
    return erased ? 0 : 1;
}

int largeBare(const std::wstring& path, bool slicedFlushes) {
    const std::uint64_t bytes = fileSize(path);
    const Memory before = memoryNow();
    const double start = now();
    std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[blockSize]());
    const bool erased = bareErase(path, buffer.get(), slicedFlushes);
    buffer.reset();
    const double seconds = now() - start;
    const Memory after = memoryNow();
    std::printf("figure=%s bytes=%llu seconds=%.4f mb_per_s=%.2f peak_ws_growth_kib=%llu "
                "erased=%d\n",
                slicedFlushes ? "large-bare" : "large-bare-once", static_cast<unsigned long long>(bytes), seconds,
                bytes / seconds / 1e6,
                static_cast<unsigned long long>(peakGrowthKiB(before, after)), erased ? 1 : 0);
    return erased ? 0 : 1;
}

int smallPlugin(const std::wstring& folder) {
    const std::vector<std::wstring> names = filesIn(folder);
    batch::EraseRequest request;
    for (const std::wstring& name : names) request.items.push_back({folder + L"\\" + name, L"\\" + name});

    // The run's own time lies between the confirmation being answered and
    // the summary appearing; the answerer's 10 ms timer falls outside it
    // only for the first box, so the summary's wait is counted (once).
    std::vector<double> shown;
    standin::MessageBoxAnswerer answerer({IDYES, IDOK});
    answerer.onShown = [&shown](const standin::SeenMessageBox&) { shown.push_back(now()); };
    const Memory before = memoryNow();
    const double start = now();
    const bool answered = batch::runEraseBatch(request);
    const double total = now() - start;
    const Memory after = memoryNow();

    const double seconds = shown.size() == 2 ? shown[1] - shown[0] : total;
    const std::wstring expected = L"Securely erased: " + batch::countNoun(names.size(), L"file") + L".";
    const bool summaryOk = answerer.seen().size() == 2 && answerer.seen()[1].text == expected;
    const std::size_t remaining = filesIn(folder).size();
    const bool erased = answered && summaryOk && remaining == 0;
    std::printf("figure=small-plugin files=%zu seconds=%.4f files_per_s=%.2f total_seconds=%.4f "
                "peak_ws_growth_kib=%llu boxes=%zu remaining=%zu erased=%d\n",
                names.size(), seconds, names.size() / seconds, total,
                static_cast<unsigned long long>(peakGrowthKiB(before, after)), answerer.seen().size(),
                remaining, erased ? 1 : 0);
    if (!summaryOk && answerer.seen().size() >= 2) {
        std::printf("summary=\"%s\"\n", narrow(answerer.seen()[1].text.substr(0, 400)).c_str());
    }
    return erased ? 0 : 1;
}

// What the batch's passes before the first file cost per file, on the files
// of FOLDER (nothing is erased): the existence check had it to read every
// file (the host removed all but the last), the repeats' check, the byte
// total asked file by file as the batch did before, and as it does now (the
// folder's listing answering), which must give the same total; and the
// status line of each file under the open window (a forced update).
int passes(const std::wstring& folder) {
    const std::vector<std::wstring> names = filesIn(folder);
    batch::EraseRequest request;
    for (const std::wstring& name : names) request.items.push_back({folder + L"\\" + name, L"\\" + name});
    const double count = static_cast<double>(names.size());
    auto perFile = [count](const char* name, auto call) {
        const double start = now();
        call();
        const double us = (now() - start) / count * 1e6;
        std::printf("figure=pass name=%s files=%.0f us_per_file=%.2f\n", name, count, us);
        return us;
    };
    std::size_t found = 0;
    perFile("existence-check", [&] {
        for (const batch::MovedItem& item : request.items) {
            found += GetFileAttributesW(engine::toLongPath(item.localPath).c_str()) != INVALID_FILE_ATTRIBUTES;
        }
    });
    std::vector<const batch::MovedItem*> items;
    progress::Run run = batch::windowRun();
    perFile("distinct-items", [&] { items = batch::distinctItems(request.items, [] {}); });
    std::uint64_t oneByOne = 0;
    perFile("byte-total-file-by-file", [&] {
        engine::ClusterSizes clusters;
        for (const batch::MovedItem* item : items) {
            oneByOne += engine::bytesToWrite(engine::toLongPath(item->localPath), clusters);
        }
    });
    std::uint64_t listed = 0;
    const Memory beforeListing = memoryNow();
    perFile("byte-total", [&] { listed = batch::totalBytesToWrite(items, {}).value_or(0); });
    const Memory afterListing = memoryNow();
    progress::ProgressReporter reporter(run);
    reporter.fileCount = items.size();
    reporter.totalBytes = listed;
    run.openWindow();
    perFile("status-line-update", [&] {
        for (const batch::MovedItem* item : items) {
            ++reporter.fileIndex;
            reporter.sourceName = item->localPath;
            reporter.targetName = item->panelName;
            (void)reporter.update(true);
        }
    });
    run.closeWindow();
    const bool same = oneByOne == listed && found == names.size();
    std::printf("figure=pass-totals files=%zu found=%zu file_by_file=%llu listed=%llu same=%d "
                "listing_peak_ws_growth_kib=%llu\n",
                names.size(), found, static_cast<unsigned long long>(oneByOne), static_cast<unsigned long long>(listed),
                same ? 1 : 0, static_cast<unsigned long long>(peakGrowthKiB(beforeListing, afterListing)));
    return same ? 0 : 1;
}

// The engine alone on the same files: wipeFile one file after another with
// the single-file route's reporter, no confirmation, window or batch. The gap
// between this and the batch is what the batch and its progress cost.
int smallWipe(const std::wstring& folder) {
    const std::vector<std::wstring> names = filesIn(folder);
    std::vector<std::wstring> paths;
    for (const std::wstring& name : names) paths.push_back(folder + L"\\" + name);
    common::hostCallbacks.wideProgressCallback = &countingProgress;
    batch::WipeTally tally;
    const Memory before = memoryNow();
    const double start = now();
    // Once for the run, as the batch starts it.
    engine::EraseRun run = engine::startEraseRun();
    std::size_t failures = 0;
    progress::Run hostRun = batch::hostCallbackRun();
    for (const std::wstring& path : paths) {
        progress::ProgressReporter reporter(hostRun);
        reporter.sourceName = path;
        batch::HostCallbackProgress outlet(reporter);
        if (!engine::wipeFile(path, outlet, tally, engine::Captured{}, run)) ++failures;
    }
    const double seconds = now() - start;
    const Memory after = memoryNow();
    const std::size_t remaining = filesIn(folder).size();
    const bool erased = failures == 0 && remaining == 0;
    std::printf("figure=small-wipe files=%zu seconds=%.4f files_per_s=%.2f peak_ws_growth_kib=%llu "
                "failures=%zu remaining=%zu erased=%d\n",
                paths.size(), seconds, paths.size() / seconds,
                static_cast<unsigned long long>(peakGrowthKiB(before, after)), failures, remaining,
                erased ? 1 : 0);
    return erased ? 0 : 1;
}

int smallBare(const std::wstring& folder) {
    const std::vector<std::wstring> names = filesIn(folder);
    std::vector<std::wstring> paths;
    for (const std::wstring& name : names) paths.push_back(folder + L"\\" + name);
    const Memory before = memoryNow();
    const double start = now();
    std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[blockSize]());
    std::size_t failures = 0;
    for (const std::wstring& path : paths) {
        if (!bareErase(path, buffer.get())) ++failures;
    }
    buffer.reset();
    const double seconds = now() - start;
    const Memory after = memoryNow();
    const std::size_t remaining = filesIn(folder).size();
    std::printf("figure=small-bare files=%zu seconds=%.4f files_per_s=%.2f peak_ws_growth_kib=%llu "
                "failures=%zu remaining=%zu erased=%d\n",
                paths.size(), seconds, paths.size() / seconds,
                static_cast<unsigned long long>(peakGrowthKiB(before, after)), failures, remaining,
                failures == 0 && remaining == 0 ? 1 : 0);
    return failures == 0 && remaining == 0 ? 0 : 1;
}

// What the Move capture costs per file: the host's FsPutFileW into an open
// capture, which records the file and reads its identity, and the identity
// read alone. The capture is dropped afterwards; nothing is erased.
int capture(const std::wstring& folder) {
    const std::vector<std::wstring> names = filesIn(folder);
    std::vector<std::wstring> paths;
    paths.reserve(names.size());
    for (const std::wstring& name : names) paths.push_back(folder + L"\\" + name);

    FsStatusInfoW(L"\\", host::statusStart, host::operationPutMulti);
    const double start = now();
    for (std::size_t i = 0; i < paths.size(); ++i) {
        (void)FsPutFileW(paths[i].c_str(), (L"\\" + names[i]).c_str(), host::copyFlagMove);
    }
    const double seconds = now() - start;
    std::size_t known = 0;
    const batch::EraseRequest& move = batch::eraseSession.moveCapture;
    for (const batch::MovedItem& item : move.items) known += item.identity.known ? 1 : 0;
    const std::size_t collected = move.items.size();
    // A second start drops what was collected, as the host's next operation would.
    FsStatusInfoW(L"\\", host::statusStart, host::operationPutMulti);
    batch::eraseSession.moveCapture = {};

    const double identityStart = now();
    for (const std::wstring& path : paths) {
        engine::FoldersMet met;
        (void)engine::captureIdentity(path, met);
    }
    const double identitySeconds = now() - identityStart;

    const bool complete = collected == paths.size() && known == paths.size();
    std::printf("figure=capture files=%zu seconds=%.4f us_per_file=%.2f identity_us_per_file=%.2f "
                "identities=%zu complete=%d\n",
                paths.size(), seconds, seconds / static_cast<double>(paths.size()) * 1e6,
                identitySeconds / static_cast<double>(paths.size()) * 1e6, known, complete ? 1 : 0);
    return complete ? 0 : 1;
}

// ---------------------------------------------------------------------------

// Seconds per call: the fastest of a few calls, enough of them to fill a
// fraction of a second, so that one slow start does not decide the figure.
template <typename Call>
double secondsPerCall(Call call) {
    double best = 1e300;
    double spent = 0;
    for (int round = 0; round < 20 && (round < 3 || spent < 0.5); ++round) {
        const double start = now();
        call();
        const double seconds = now() - start;
        best = std::min(best, seconds);
        spent += seconds;
    }
    return best;
}

// count items, each under its own top-level name, or all of them inside one
// moved folder (one name: every item must then be looked at).
batch::EraseRequest requestWithNames(std::size_t count, bool oneFolder) {
    batch::EraseRequest request;
    request.items.reserve(count);
    if (oneFolder) request.folders.push_back(L"\\Documents");
    for (std::size_t i = 0; i < count; ++i) {
        const std::wstring name = L"report-" + std::to_wstring(1000000 + i) + L".docx";
        request.items.push_back({L"C:\\Users\\someone\\Documents\\" + name,
                                 oneFolder ? L"\\Documents\\" + name : L"\\" + name});
    }
    return request;
}

// Entries of a realistic tree: a few top folders, nesting of varied depth,
// so that the lengths spread and many entries share a length.
std::vector<std::wstring> folderEntries(std::size_t count) {
    std::vector<std::wstring> entries;
    entries.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        std::wstring entry = L"\\project" + std::to_wstring(i % 7);
        for (std::size_t depth = 0; depth < i % 11; ++depth) entry += L"\\level" + std::to_wstring(depth);
        entry += L"\\folder" + std::to_wstring(i);
        entries.push_back(std::move(entry));
    }
    return entries;
}

// A quadratic composition would take hours at the larger size; past this
// projection the larger size is not run and the growth is measured at 2x.
constexpr double longestScaleCall = 60.0;

void scaleConfirmation(std::size_t small, std::size_t large, bool oneFolder) {
    const char* figure = oneFolder ? "confirmation-one-folder" : "confirmation";
    double smallSeconds = 0;
    for (std::size_t count : {small, large}) {
        const double ratio = static_cast<double>(large) / static_cast<double>(small);
        if (count == large && smallSeconds * ratio * ratio > longestScaleCall) {
            const batch::EraseRequest doubled = requestWithNames(small * 2, oneFolder);
            const double doubledSeconds = secondsPerCall([&] { (void)batch::confirmationText(doubled); });
            std::printf("figure=%s items=%zu skipped=1 growth_at_2x=%.2f "
                        "projected_seconds_if_quadratic=%.1f\n",
                        figure, count, doubledSeconds / smallSeconds, smallSeconds * ratio * ratio);
            continue;
        }
        const batch::EraseRequest request = requestWithNames(count, oneFolder);
        std::wstring text;
        const double seconds = secondsPerCall([&] { text = batch::confirmationText(request); });
        const bool sane =
            text.rfind(L"You are about to erase " + std::to_wstring(count) + L" files", 0) == 0;
        std::printf("figure=%s items=%zu seconds_per_call=%.6f ms_per_call=%.3f text_chars=%zu sane=%d",
                    figure, count, seconds, seconds * 1000, text.size(), sane ? 1 : 0);
        if (count == large) std::printf(" growth=%.2f", seconds / smallSeconds);
        std::printf("\n");
        if (count == small) smallSeconds = seconds;
    }
}

void scaleFolderOrder(std::size_t small, std::size_t large) {
    double smallSeconds = 0;
    for (std::size_t count : {small, large}) {
        const std::vector<std::wstring> entries = folderEntries(count);
        std::vector<std::size_t> ordered;
        const double seconds = secondsPerCall([&] { ordered = batch::folderRemovalPositions(entries); });
        const bool sane = ordered.size() == entries.size() &&
                          std::is_sorted(ordered.begin(), ordered.end(), [&](std::size_t a, std::size_t b) {
                              return entries[a].size() > entries[b].size();
                          });
        std::printf("figure=folder-order entries=%zu seconds_per_call=%.6f ms_per_call=%.3f sane=%d",
                    count, seconds, seconds * 1000, sane ? 1 : 0);
        if (count == large) std::printf(" growth=%.2f", seconds / smallSeconds);
        std::printf("\n");
        if (count == small) smallSeconds = seconds;
    }
}

// The pieces that the plugin's erase of a small file adds to the bare calls,
// each timed alone, so that a gap between plugin and bare loop can be
// attributed without a profiler that reads Windows symbols.
void parts() {
    constexpr int calls = 2000;
    auto perCall = [](const char* name, auto call) {
        const double start = now();
        for (int i = 0; i < calls; ++i) call(i);
        std::printf("figure=part name=%s us_per_call=%.2f\n", name, (now() - start) / calls * 1e6);
    };
    perCall("erase-buffer", [](int) {
        engine::EraseBuffer buffer = engine::allocateEraseBuffer();
        buffer[0] = 1;  // the random bytes of a small file touch its first pages
    });
    // What a zero-filled block costs when the zeroes come from fresh pages
    // instead of a fill: only the pages written are touched.
    perCall("zeroed-heap-block", [](int) {
        auto* block = static_cast<std::uint8_t*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, blockSize));
        block[0] = 1;
        HeapFree(GetProcessHeap(), 0, block);
    });
    perCall("protected-path", [](int) {
        (void)engine::isProtectedPath(L"Z:\\tmp\\shredmoor-bench\\small\\file00001.dat");
    });
    perCall("long-path", [](int) { (void)engine::toLongPath(L"Z:\\tmp\\shredmoor-bench\\file00001.dat"); });
    std::uint8_t name[12];
    perCall("random-12-bytes", [&name](int) {
        BCryptGenRandom(nullptr, name, sizeof name, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    });

    progress::Run run = batch::windowRun();
    progress::ProgressReporter reporter(run);
    reporter.fileCount = calls;
    reporter.totalBytes = static_cast<std::uint64_t>(calls) * 8192;
    reporter.sourceName = L"Z:\\tmp\\shredmoor-bench\\small\\file00001.dat";
    run.openWindow();
    std::printf("figure=part name=progress-window open=%d\n", run.window().handle() != nullptr ? 1 : 0);
    perCall("forced-update", [&reporter](int i) {
        reporter.fileIndex = static_cast<std::size_t>(i) + 1;
        (void)reporter.update(true);
    });
    perCall("update-unchanged", [&reporter](int) { (void)reporter.update(false); });
    perCall("update-changed", [&reporter](int) {
        reporter.doneBytes += 8192;
        (void)reporter.update(false);
    });
    // The changed update split into its two platform pieces.
    perCall("bar-position", [&run](int i) {
        SendMessageW(run.window().bar(), PBM_SETPOS, static_cast<WPARAM>(i % 1000), 0);
    });
    perCall("pump-idle", [&run](int) { (void)run.pump(); });
    // What handing a wait to the helper thread costs besides the call
    // itself: a large file's flushes (about 20 a second) each pay it.
    perCall("helper-handoff", [&run](int) {
        (void)run.helper().runWhilePumping([]() -> BOOL { return TRUE; }, progress::handOffBytes);
    });
    // A small file's flush pays it twice: the hand-over kept in the process
    // and the quiet wait, without a pump.
    perCall("helper-handoff-small", [&run](int) {
        (void)run.helper().runWhilePumping([]() -> BOOL { return TRUE; }, 4096);
    });
    run.closeWindow();
}

// The random source alone, as the overwrite calls it: 1 MiB per call. Every
// erase under Wine is bound by min(this, the drive's rate).
int randomSource(std::size_t mebibytes) {
    std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[blockSize]);
    const double start = now();
    bool ok = true;
    for (std::size_t i = 0; i < mebibytes && ok; ++i) {
        ok = BCryptGenRandom(nullptr, buffer.get(), blockSize, BCRYPT_USE_SYSTEM_PREFERRED_RNG) >= 0;
    }
    const double seconds = now() - start;
    const double bytes = static_cast<double>(mebibytes) * blockSize;
    std::printf("figure=random bytes=%.0f seconds=%.4f mb_per_s=%.2f ok=%d\n", bytes, seconds,
                bytes / seconds / 1e6, ok ? 1 : 0);
    return ok ? 0 : 1;
}

int usage() {
    std::fprintf(stderr,
                 "usage: shredmoor_bench large-plugin|large-plugin-host|large-bare|large-bare-once FILE\n"
                 "       shredmoor_bench small-plugin|small-wipe|small-bare FOLDER\n"
                 "       shredmoor_bench scale [N1 N2]\n"
                 "       shredmoor_bench capture FOLDER\n"
                 "       shredmoor_bench passes FOLDER\n"
                 "       shredmoor_bench random [MIB]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    const std::string mode = argv[1];
    if (mode == "scale") {
        const std::size_t small = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 10000;
        const std::size_t large = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 100000;
        if (small == 0 || large <= small) return usage();
        scaleConfirmation(small, large, false);
        scaleConfirmation(small, large, true);
        scaleFolderOrder(small, large);
        return 0;
    }
    if (mode == "parts") {
        parts();
        return 0;
    }
    if (mode == "random") {
        const std::size_t mebibytes = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 256;
        return mebibytes > 0 ? randomSource(mebibytes) : usage();
    }
    if (argc < 3) return usage();
    const std::wstring target = common::toWide(argv[2]);
    if (mode == "large-plugin") return largePlugin(target, true);
    if (mode == "large-plugin-host") return largePlugin(target, false);
    if (mode == "large-bare") return largeBare(target, true);
    if (mode == "large-bare-once") return largeBare(target, false);
    if (mode == "small-plugin") return smallPlugin(target);
    if (mode == "small-wipe") return smallWipe(target);
    if (mode == "small-bare") return smallBare(target);
    if (mode == "capture") return capture(target);
    if (mode == "passes") return passes(target);
    return usage();
}
