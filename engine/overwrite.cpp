#include "engine/overwrite.h"

#include <winternl.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <vector>

#include "common/names.h"
#include "common/system_text.h"
#include "common/texts.h"
#include "engine/handles.h"
#include "engine/seam.h"

namespace engine {

namespace {

// The name under which the file's unnamed stream is listed; its bytes are the
// file's data, which the caller overwrites itself.
constexpr std::wstring_view mainStreamName = L"::$DATA";

constexpr NTSTATUS statusBufferOverflow = static_cast<NTSTATUS>(0x80000005);
constexpr NTSTATUS statusBufferTooSmall = static_cast<NTSTATUS>(0xC0000023);
constexpr NTSTATUS statusEndOfFile = static_cast<NTSTATUS>(0xC0000011);
// What a listing of a file with streams takes at first; it grows for more.
constexpr std::size_t streamListingSize = 4096;
// Beyond this, something is wrong with the answer rather than the buffer.
constexpr std::size_t largestStreamListing = 16 * 1024 * 1024;

Outcome<void> randomSourceFilled(std::uint8_t* buffer, ULONG size) {
    const NTSTATUS status =
        seam::calls.randomSource(nullptr, buffer, size, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    // Only the severity bits tell failure: informational and warning statuses
    // still deliver the bytes.
    if ((static_cast<ULONG>(status) & 0x80000000u) == 0) return {};
    return Failure{FileEraseResult::WriteFailed, errorOfStatus(status), common::texts::randomSourceReason};
}

// Flushes what was written since the last flush and learns from how long it
// took. The host is served right before, so it waits for no more than the
// flush itself.
Outcome<void> flushWritten(FileWriter& file, Writing& writing) {
    FlushPacer& pacer = writing.pacer;
    if (pacer.unflushed != 0 && writing.progress.beforeWait()) writing.stopped = true;
    const std::uint64_t started = seam::calls.clock();
    if (!writing.progress.wait([&file] { return file.flush() ? TRUE : FALSE; }, pacer.unflushed)) {
        return systemFailure(FileEraseResult::WriteFailed, GetLastError());
    }
    if (pacer.unflushed != 0) {
        pacer.slice = nextFlushSlice(pacer.slice, pacer.unflushed, seam::calls.clock() - started);
        pacer.unflushed = 0;
        // And right after: a slow drive's flush may have taken long.
        if (writing.progress.written(0)) writing.stopped = true;
    }
    return {};
}

// Writes size bytes of buffer at the file's position. A write that fails part
// way may report success for the part written (Wine does): the rest is
// written again, which either completes the block or brings the drive's own
// error.
Outcome<void> writeWhole(FileWriter& file, const std::uint8_t* buffer, DWORD size) {
    DWORD done = 0;
    for (int attempt = 0; attempt < 2 && done < size; ++attempt) {
        DWORD written = 0;
        if (!file.write(buffer + done, size - done, written)) {
            return systemFailure(FileEraseResult::WriteFailed, GetLastError());
        }
        done += written;
    }
    if (done == size) return {};
    // Short twice and no error: the last error would be stale, so the fault
    // is named directly.
    return systemFailure(FileEraseResult::WriteFailed, ERROR_WRITE_FAULT);
}

// A named stream as the file's listing gives it.
struct NamedStream {
    std::wstring name;  // ":name:$DATA"
    std::uint64_t size = 0;
};

// The file's named streams, listed through its own handle. The failure when
// the listing fails on a volume that keeps streams; a volume without them
// has none, whatever its answer.
Outcome<void> listNamedStreams(const FileWriter& file, bool volumeKeepsStreams, std::vector<NamedStream>& streams) {
    std::vector<std::uint8_t> listing(streamListingSize);
    NTSTATUS status = 0;
    for (;;) {
        status = file.readStreamListing(listing);
        const bool tooSmall = status == statusBufferOverflow || status == statusBufferTooSmall;
        if (!tooSmall || listing.size() >= largestStreamListing) break;
        listing.resize(listing.size() * 2);
    }
    // A file without any stream (some folders) answers with the end of file.
    if (status == statusEndOfFile) return {};
    if (!NT_SUCCESS(status)) {
        if (!volumeKeepsStreams) return {};
        const DWORD code = errorOfStatus(status);
        return Failure{FileEraseResult::WriteFailed, code,
                       common::texts::streamsUnlistedReason + common::systemErrorText(code)};
    }
    std::size_t at = 0;
    for (;;) {
        if (at + sizeof(FILE_STREAM_INFO) > listing.size()) break;
        const auto* entry = reinterpret_cast<const FILE_STREAM_INFO*>(listing.data() + at);
        const std::size_t nameEnd = at + offsetof(FILE_STREAM_INFO, StreamName) + entry->StreamNameLength;
        if (nameEnd > listing.size()) break;
        std::wstring name(entry->StreamName, entry->StreamNameLength / sizeof(wchar_t));
        // Compared without regard to case, as the file system names streams.
        if (!common::samePath(name, mainStreamName)) {
            // A negative size would otherwise turn into a range that never ends.
            const LONGLONG size = entry->StreamSize.QuadPart;
            streams.push_back({std::move(name), size > 0 ? static_cast<std::uint64_t>(size) : 0});
        }
        if (entry->NextEntryOffset == 0) break;
        at += entry->NextEntryOffset;
    }
    return {};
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

// overwriteRange without its last flush.
Outcome<void> writeRange(FileWriter& file, std::uint64_t start, std::uint64_t end, Writing& writing) {
    if (!file.moveTo(start)) return systemFailure(FileEraseResult::WriteFailed, GetLastError());
    std::uint64_t remaining = end > start ? end - start : 0;
    while (remaining > 0) {
        // Looked at before every block: a started block is always written
        // whole, and a stop ends the range at a block boundary.
        if (writing.stopped) break;
        const auto size = static_cast<DWORD>(std::min<std::uint64_t>(remaining, eraseBlockSize));
        if (Outcome<void> filled = randomSourceFilled(writing.buffer, size); !filled) return filled;
        if (Outcome<void> whole = writeWhole(file, writing.buffer, size); !whole) return whole;
        remaining -= size;
        writing.pacer.unflushed += size;
        if (writing.progress.written(size)) writing.stopped = true;
        // The last block's flush is the caller's.
        if (writing.pacer.unflushed >= writing.pacer.slice && remaining > 0) {
            if (Outcome<void> flushed = flushWritten(file, writing); !flushed) return flushed;
        }
    }
    return {};
}

}  // namespace

Outcome<void> overwriteRange(FileWriter& file, std::uint64_t start, std::uint64_t end, Writing& writing) {
    if (Outcome<void> written = writeRange(file, start, end, writing); !written) return written;
    // Also after a stop or an empty range: what was written must reach the
    // disk before the caller truncates the file.
    return flushWritten(file, writing);
}

Outcome<void> overwriteRanges(FileWriter& file, const std::vector<ByteRange>& ranges, Writing& writing) {
    for (const ByteRange& range : ranges) {
        if (Outcome<void> written = writeRange(file, range.start, range.end, writing); !written) {
            // What reached the cache must reach the drive before the
            // truncation hands its clusters back, also when a later write
            // failed (a block that failed part way left its first part in
            // the cache). That flush's own result changes nothing.
            (void)flushWritten(file, writing);
            return written;
        }
    }
    // One flush for all of them: a small file's data and its slack cost one
    // wait for the drive, not two.
    return flushWritten(file, writing);
}

void truncateInSlices(FileWriter& file, EraseProgress& progress) {
    FileWriter::Sizes sizes;
    const std::uint64_t whole = file.readSizes(sizes) ? sizes.data : 0;
    std::uint64_t end = whole;
    for (;;) {
        const std::uint64_t from = end;
        end = end > truncationSlice ? end - truncationSlice : 0;
        // The file is finished whatever is pressed now: the answer does not
        // matter here.
        (void)progress.beforeWait();
        if (end > 0) {
            (void)progress.wait([&file, end] { return file.cutAt(end) ? TRUE : FALSE; }, from - end);
            continue;
        }
        // What the cut freed must reach the drive too: on a slow drive that
        // takes as long as the cut of a large file did. The last slice and
        // that flush are one wait, so a small file's cut costs no hand-over
        // of its own.
        (void)progress.wait(
            [&file] {
                const bool cut = file.cutAt(0);
                const bool flushed = file.flush();
                return cut && flushed ? TRUE : FALSE;
            },
            whole);
        return;
    }
}

Outcome<void> overwriteAlternateStreams(FileWriter& file, bool volumeKeepsStreams, Writing& writing) {
    std::vector<NamedStream> streams;
    if (Outcome<void> listed = listNamedStreams(file, volumeKeepsStreams, streams); !listed) return listed;
    for (const NamedStream& named : streams) {
        if (writing.stopped) break;
        // Opened relative to the file's own handle, so that it is the stream
        // of the very file held, whatever its name leads to now.
        DWORD code = ERROR_SUCCESS;
        std::optional<FileWriter> stream = file.openNamedStream(named.name, code);
        if (!stream) {
            return Failure{FileEraseResult::WriteFailed, code,
                           common::texts::streamUnopenedReason + named.name + common::texts::failureSeparator +
                               common::systemErrorText(code)};
        }
        if (Outcome<void> written = overwriteRange(*stream, 0, named.size, writing); !written) return written;
    }
    return {};
}

}  // namespace engine
