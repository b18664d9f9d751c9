#include "engine/overwrite.h"

#include <algorithm>
#include <cstdlib>

#include "common/handle.h"
#include "engine/seam.h"

namespace engine {

namespace {

// A stream search is closed through the same seam that opened it, so a test
// that fakes the search never hands a made-up handle to FindClose.
struct StreamSearchTraits {
    using pointer = HANDLE;
    static pointer empty() noexcept { return INVALID_HANDLE_VALUE; }
    static void close(pointer h) noexcept { seam::calls.closeStreamSearch(h); }
};
using UniqueStreamSearch = common::UniqueHandle<StreamSearchTraits>;

// The name under which the file's unnamed stream is listed; its bytes are the
// file's data, which the caller overwrites itself.
constexpr wchar_t mainStreamName[] = L"::$DATA";

bool randomSourceFilled(std::uint8_t* buffer, ULONG size) {
    const NTSTATUS status =
        seam::calls.randomSource(nullptr, buffer, size, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    // Only the severity bits tell failure: informational and warning statuses
    // still deliver the bytes.
    return (static_cast<ULONG>(status) & 0x80000000u) == 0;
}

}  // namespace

void EraseBufferRelease::operator()(std::uint8_t* bytes) const noexcept { std::free(bytes); }

EraseBuffer allocateEraseBuffer() noexcept {
    // A block this large comes straight from the system already zeroed;
    // zeroing it again byte by byte cost more per small file than its whole
    // overwrite.
    return EraseBuffer(static_cast<std::uint8_t*>(std::calloc(eraseBlockSize, 1)));
}

std::uint64_t nextFlushSlice(std::uint64_t slice, std::uint64_t flushedBytes, std::uint64_t elapsedMs) noexcept {
    const std::uint64_t grown = std::min(slice * 2, largestFlushSlice);
    // Too quick to time: the drive keeps up, so the slice may grow.
    if (elapsedMs == 0) return grown;
    // flushedBytes is at most a slice and a block, and elapsedMs is at least
    // one: the product cannot overflow.
    const std::uint64_t fitting = flushedBytes * flushTargetMs / elapsedMs / eraseBlockSize * eraseBlockSize;
    return std::clamp(fitting, smallestFlushSlice, grown);
}

namespace {

// Flushes what was written since the last flush and learns from how long it
// took. The host is served right before, so it waits for no more than the
// flush itself; under the progress window, not even for that.
bool flushWritten(HANDLE file, FlushPacer& pacer, progress::ProgressReporter& reporter, std::wstring& reason) {
    if (pacer.unflushed != 0 && reporter.beforeWait()) reporter.cancelled = true;
    const std::uint64_t started = progress::tickSource();
    const auto flush = [file] { return seam::calls.flushFile(file); };
    if (!reporter.wait(flush, pacer.unflushed)) {
        reason = systemErrorText(GetLastError());
        return false;
    }
    if (pacer.unflushed != 0) {
        pacer.slice = nextFlushSlice(pacer.slice, pacer.unflushed, progress::tickSource() - started);
        pacer.unflushed = 0;
    }
    return true;
}

}  // namespace

bool overwriteRange(HANDLE file, std::uint64_t start, std::uint64_t end, std::uint8_t* buffer, FlushPacer& pacer,
                    progress::ProgressReporter& reporter, std::wstring& reason) {
    LARGE_INTEGER distance;
    distance.QuadPart = static_cast<LONGLONG>(start);
    if (!SetFilePointerEx(file, distance, nullptr, FILE_BEGIN)) {
        reason = systemErrorText(GetLastError());
        return false;
    }
    std::uint64_t remaining = end > start ? end - start : 0;
    while (remaining > 0) {
        // Looked at before every block: a started block is always written
        // whole, and a cancel stops the range at a block boundary.
        if (reporter.cancelled) break;
        const auto size = static_cast<DWORD>(std::min<std::uint64_t>(remaining, eraseBlockSize));
        if (!randomSourceFilled(buffer, size)) {
            reason = L"random number generator failed";
            return false;
        }
        DWORD written = 0;
        if (!WriteFile(file, buffer, size, &written, nullptr)) {
            reason = systemErrorText(GetLastError());
            return false;
        }
        if (written != size) {
            // A short write that reports success leaves no error code of its
            // own; the last error would be stale, so name the fault directly.
            reason = systemErrorText(ERROR_WRITE_FAULT);
            return false;
        }
        reporter.doneBytes += size;
        remaining -= size;
        pacer.unflushed += size;
        // The last block's flush is the one after the loop.
        if (pacer.unflushed >= pacer.slice && remaining > 0 && !flushWritten(file, pacer, reporter, reason)) {
            return false;
        }
        if (reporter.update(false)) reporter.cancelled = true;
    }
    // Also after a cancel or an empty range: what was written must reach the
    // disk before the caller truncates the file.
    return flushWritten(file, pacer, reporter, reason);
}

void truncateInSlices(HANDLE file, progress::ProgressReporter& reporter) {
    LARGE_INTEGER size{};
    std::uint64_t end =
        GetFileSizeEx(file, &size) && size.QuadPart > 0 ? static_cast<std::uint64_t>(size.QuadPart) : 0;
    do {
        const std::uint64_t from = end;
        end = end > truncationSlice ? end - truncationSlice : 0;
        const auto cut = [file, end] {
            LARGE_INTEGER at{};
            at.QuadPart = static_cast<LONGLONG>(end);
            SetFilePointerEx(file, at, nullptr, FILE_BEGIN);
            return SetEndOfFile(file);
        };
        (void)reporter.wait(cut, from - end);
        // The file is finished whatever is pressed now: the answer does not
        // matter here.
        (void)reporter.beforeWait();
    } while (end > 0);
}

bool overwriteAlternateStreams(const std::wstring& longPath, std::uint8_t* buffer, FlushPacer& pacer,
                               progress::ProgressReporter& reporter, std::wstring& reason) {
    WIN32_FIND_STREAM_DATA record{};
    UniqueStreamSearch search(
        seam::calls.findFirstStream(longPath.c_str(), FindStreamInfoStandard, &record, 0));
    // No listing at all (no named streams, or a volume without streams) is
    // the common case, not a failure.
    if (!search) return true;
    bool result = true;
    do {
        if (lstrcmpiW(record.cStreamName, mainStreamName) == 0) continue;
        const std::wstring streamName = record.cStreamName;
        common::UniqueFile stream(seam::calls.openStream((longPath + streamName).c_str(),
                                                         GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                                         FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!stream) {
            const DWORD code = GetLastError();
            reason = L"cannot open stream " + streamName + L": " + systemErrorText(code);
            return false;
        }
        // A negative size would otherwise turn into a range that never ends.
        const std::uint64_t size =
            record.StreamSize.QuadPart > 0 ? static_cast<std::uint64_t>(record.StreamSize.QuadPart) : 0;
        result = overwriteRange(stream.get(), 0, size, buffer, pacer, reporter, reason);
        stream.reset();
        if (!result) return false;
    } while (!reporter.cancelled && seam::calls.findNextStream(search.get(), &record));
    return result;
}

std::wstring systemErrorText(DWORD code) {
    wchar_t* text = nullptr;
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS |
                       FORMAT_MESSAGE_FROM_SYSTEM,
                   nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    if (text == nullptr) return L"unknown error";
    const common::UniqueLocalMemory owner(text);
    std::wstring result = text;
    while (!result.empty() && (result.back() == L'\n' || result.back() == L'\r' || result.back() == L' ')) {
        result.pop_back();
    }
    return result;
}

}  // namespace engine
