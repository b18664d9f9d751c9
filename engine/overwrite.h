#pragma once
// Random overwrite of byte ranges and named data streams, through the handle
// of the file being erased.

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/erase_buffer.h"
#include "engine/erase_progress.h"
#include "engine/failure.h"
#include "engine/inspect.h"
#include "engine/writer.h"

namespace engine {

// How long one flush should take. The system's cache takes written blocks far
// faster than a slow drive stores them; flushed only at the end, a large file
// on a USB stick would hold the host's thread for as long as the drive needs
// for all of it, with the bar long at its end. Flushed whenever about this
// much time's worth of data is waiting, the host is held little longer, and
// the bar is never further ahead of the drive. Some flushes take two or three
// times as long as the data needs (measured on a throttled stick), so the
// target stays well below the fifth of a second that a host may be held.
constexpr std::uint64_t flushTargetMs = 50;
// Bounds of the data written between two flushes: at least one block (a
// block is never split), and at most what a fast disk stores in well under
// the target time. The upper bound also limits the one long flush that a
// drive which suddenly slows down (a stick whose fast cache is full) costs
// before the slices shrink to its new speed.
constexpr std::uint64_t smallestFlushSlice = eraseBlockSize;
constexpr std::uint64_t largestFlushSlice = 64 * eraseBlockSize;

// The flushing of one file's writes, paced by how fast its drive takes them.
struct FlushPacer {
    std::uint64_t slice = smallestFlushSlice;  // bytes to write before the next flush
    std::uint64_t unflushed = 0;               // bytes written since the last flush
};

// One file's writing: its buffer, its flush pacing, where its progress goes,
// and whether a stop was asked for (the file is then finished without
// writing more).
struct Writing {
    std::uint8_t* buffer = nullptr;
    EraseProgress& progress;
    FlushPacer pacer;
    bool stopped = false;
};

// Writes random bytes over [start, end) in blocks of at most eraseBlockSize,
// telling the progress after each block and stopping at a block boundary
// once writing.stopped is set. Flushes whenever the pacer's slice is written
// and once at the end, so everything written is on the drive when it returns.
// Done when written (or stopped) and flushed; the failure otherwise.
Outcome<void> overwriteRange(FileWriter& file, std::uint64_t start, std::uint64_t end, Writing& writing);

// overwriteRange over each range in turn, the flush at the end made once,
// after the last. After a failure what was written is flushed all the same,
// so that the truncation does not discard what reached the cache but not the
// drive, and the failure is returned.
Outcome<void> overwriteRanges(FileWriter& file, const std::vector<ByteRange>& ranges, Writing& writing);

// Overwrites every named data stream of the file over its own size, each
// opened through the file's own writer. Done also when the file has none
// or its volume keeps none (volumeKeepsStreams false and no listing); the
// failure at the first stream that cannot be listed, opened or written.
Outcome<void> overwriteAlternateStreams(FileWriter& file, bool volumeKeepsStreams, Writing& writing);

// The slice after a flush of flushedBytes that took elapsedMs: the bytes the
// drive stores in flushTargetMs at the rate just seen, in whole blocks, at
// most twice the slice before (one quick flush may have found the data
// written already), within the bounds above.
std::uint64_t nextFlushSlice(std::uint64_t slice, std::uint64_t flushedBytes, std::uint64_t elapsedMs) noexcept;

// Cuts the file to zero length from its end down, truncationSlice at a time,
// letting the host in between: freeing the clusters of a large file takes
// the file system a while (ext4 under Wine: about a second per GiB, and
// Wine 8's server holds every thread of the process for each cut, so one
// slice is a gap of the host's: 16 MiB keeps it within 50 ms on a busy
// machine). Then flushes. The results are not examined: the file is removed
// next whatever they are.
constexpr std::uint64_t truncationSlice = 16 * eraseBlockSize;
void truncateInSlices(FileWriter& file, EraseProgress& progress);

}  // namespace engine
