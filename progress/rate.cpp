#include "progress/rate.h"

#include <algorithm>
#include <cmath>

#include "common/texts.h"

namespace progress {

namespace {

namespace texts = common::texts;

// A decimal point of our own: swprintf would follow whatever locale the
// host's process has set.
std::wstring tenthsText(long long tenths) {
    return std::to_wstring(tenths / 10) + L"." + std::to_wstring(tenths % 10);
}

}  // namespace

void addRateSample(RateEstimate& estimate, std::uint64_t tick, std::uint64_t bytes) noexcept {
    if (!estimate.started) {
        estimate.started = true;
        estimate.startTick = tick;
        estimate.lastMoveTick = tick;
        estimate.lastBytes = bytes;
        return;
    }
    // Bytes that moved within the same millisecond are counted with the
    // next sample that has time behind it.
    if (bytes <= estimate.lastBytes || tick <= estimate.lastMoveTick) return;
    const std::uint64_t pause = tick - estimate.lastMoveTick;
    const double decay = std::exp(-static_cast<double>(pause) / rateSmoothingMs);
    estimate.weightedBytes = estimate.weightedBytes * decay + static_cast<double>(bytes - estimate.lastBytes);
    estimate.weightedMs = estimate.weightedMs * decay + static_cast<double>(pause);
    estimate.weightedMoves = estimate.weightedMoves * decay + 1;
    estimate.lastMoveTick = tick;
    estimate.lastBytes = bytes;
}

double bytesPerSecond(const RateEstimate& estimate) noexcept {
    if (estimate.weightedMs <= 0) return 0;
    return estimate.weightedBytes * 1000 / estimate.weightedMs;
}

std::wstring rateText(double bytesPerSecond) {
    if (!(bytesPerSecond >= 1000)) return {};
    const long long kilobytes = std::llround(bytesPerSecond / 1000);
    if (kilobytes < 1000) return std::to_wstring(kilobytes) + texts::kilobytesPerSecond;
    const long long tenths = std::llround(bytesPerSecond / 100000);
    if (tenths < 1000) return tenthsText(tenths) + texts::megabytesPerSecond;
    return std::to_wstring(std::llround(bytesPerSecond / 1000000)) + texts::megabytesPerSecond;
}

std::wstring timeLeftText(double seconds) {
    if (!(seconds > 0)) return {};
    // Far beyond any erase, and safe to turn into an integer.
    const auto whole = static_cast<std::uint64_t>(std::ceil(std::min(seconds, 1e9)));
    if (whole < 10) return texts::timeLeftLead + std::to_wstring(whole) + texts::secondsLeftEnd;
    // In fives, so that the figure does not tick down like a clock the
    // estimate cannot keep.
    const std::uint64_t fives = (whole + 4) / 5 * 5;
    if (fives < 60) return texts::timeLeftLead + std::to_wstring(fives) + texts::secondsLeftEnd;
    const std::uint64_t minutes = std::max<std::uint64_t>((whole + 30) / 60, 1);
    if (minutes < 60) return texts::timeLeftLead + std::to_wstring(minutes) + texts::minutesLeftEnd;
    const std::wstring hours = texts::timeLeftLead + std::to_wstring(minutes / 60) + texts::hoursUnit;
    if (minutes % 60 == 0) return hours + texts::hoursLeftEnd;
    return hours + L" " + std::to_wstring(minutes % 60) + texts::minutesLeftEnd;
}

std::wstring rateLine(const RateEstimate& estimate, std::uint64_t tick, std::uint64_t doneBytes,
                      std::uint64_t totalBytes, bool stopAsked) {
    if (!estimate.started || tick < estimate.startTick + rateSettleMs) return {};
    const std::uint64_t still = tick > estimate.lastMoveTick ? tick - estimate.lastMoveTick : 0;
    // A drive that takes its data in long strides (a slow card flushed a
    // block at a time) is not waiting between two of them.
    const double usualPauseMs = estimate.weightedMoves > 0 ? estimate.weightedMs / estimate.weightedMoves : 0;
    const double stallLimit = std::max(static_cast<double>(stallAfterMs), 2 * usualPauseMs);
    const double rate = bytesPerSecond(estimate);
    const std::wstring shownRate = rateText(rate);
    if (static_cast<double>(still) >= stallLimit || shownRate.empty()) return texts::waitingForDriveText;
    // After a press of Cancel the files the run will not reach are part of
    // the total, and the time they would take is no answer.
    if (stopAsked) return shownRate;
    const std::uint64_t left = totalBytes - std::min(doneBytes, totalBytes);
    const std::wstring shownTime = timeLeftText(static_cast<double>(left) / rate);
    return shownTime.empty() ? shownRate : shownRate + texts::rateTimeSeparator + shownTime;
}

}  // namespace progress
