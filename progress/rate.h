#pragma once
// How fast the data reaches the drive and how long the rest will take: a
// small estimator fed with the bytes the bar follows, and the line of text
// the progress window shows under the bar. Pure arithmetic and text; the
// window feeds it and shows the text.

#include <cstdint>
#include <string>

namespace progress {

// For the first seconds the figures would rest on one or two flushes and
// jump about; no estimate is shown before this much of the run went by.
constexpr std::uint64_t rateSettleMs = 2000;
// How far back the smoothed rate looks: each millisecond of the past counts
// less by a factor of e per this many milliseconds.
constexpr double rateSmoothingMs = 3000;
// Nothing moved for this long (or for twice the usual pause between two
// moves, when that is longer): the drive is waiting, not slow.
constexpr std::uint64_t stallAfterMs = 2000;

// The bytes seen over time. Only a sample in which the bytes moved changes
// the rate: a flush that has not returned yet tells nothing about the
// drive's speed, so the estimate neither sinks towards zero nor grows
// without bound while one is waiting; the wait shows as a stall instead.
struct RateEstimate {
    bool started = false;
    std::uint64_t startTick = 0;     // first sample
    std::uint64_t lastMoveTick = 0;  // last sample in which the bytes moved (or the first)
    std::uint64_t lastBytes = 0;     // the bytes at that sample
    // Exponentially weighted sums of the bytes moved, of the time they took
    // and of the moves; bytes over time is the rate (without the bias
    // towards zero that an average started at zero would have in its first
    // seconds), time over moves the usual pause.
    double weightedBytes = 0;
    double weightedMs = 0;
    double weightedMoves = 0;
};

// Adds a sample: at tick (milliseconds) the bytes counted so far. A sample
// with fewer bytes than the last is taken as no movement.
void addRateSample(RateEstimate& estimate, std::uint64_t tick, std::uint64_t bytes) noexcept;

// The smoothed rate in bytes per second; 0 while no movement was seen.
double bytesPerSecond(const RateEstimate& estimate) noexcept;

// "20.6 MB/s" (MB = 1,000,000 bytes, as the drive makers count; one
// decimal below 100 MB/s), "350 KB/s" below 1 MB/s (KB = 1,000 bytes).
// Empty below 1 KB/s, which no drive that works is that slow at.
std::wstring rateText(double bytesPerSecond);

// "about 40 s left" (whole seconds below 10, fives below a minute), "about
// 3 min left", "about 1 h 20 min left"; empty when nothing is left.
std::wstring timeLeftText(double seconds);

// The line under the bar at tick: nothing during the first rateSettleMs,
// "waiting for the drive..." when nothing moved for a while (or the rate is
// below what rateText shows), otherwise the rate and, unless the run was
// asked to stop or nothing is left, the time the rest of totalBytes takes.
std::wstring rateLine(const RateEstimate& estimate, std::uint64_t tick, std::uint64_t doneBytes,
                      std::uint64_t totalBytes, bool stopAsked);

}  // namespace progress
