#include "progress/reporter.h"

#include <algorithm>
#include <limits>

#include "common/names.h"
#include "common/texts.h"
#include "progress/run.h"

namespace progress {

int permilleOf(std::uint64_t doneBytes, std::uint64_t totalBytes) noexcept {
    if (totalBytes == 0) return 1000;
    // Slack and named streams are written on top of the expected total, so
    // the done count may run past it; the bar never goes beyond full.
    const std::uint64_t done = std::min(doneBytes, totalBytes);
    if (done == totalBytes) return 1000;
    // done * 1000 would wrap for totals above about 18 PB and send the bar
    // backwards. The 32-bit build has no 128-bit integers, so such totals are
    // scaled down together; the bits dropped are far below one thousandth.
    std::uint64_t scaledDone = done;
    std::uint64_t scaledTotal = totalBytes;
    while (scaledDone > std::numeric_limits<std::uint64_t>::max() / 1000) {
        scaledDone >>= 1;
        scaledTotal >>= 1;
    }
    return static_cast<int>(std::min<std::uint64_t>(scaledDone * 1000 / scaledTotal, 1000));
}

std::wstring decimalText(std::size_t n) {
    return std::to_wstring(n);
}

std::wstring statusLine(std::size_t fileIndex, std::size_t fileCount, std::wstring_view sourceName) {
    // The status control shortens the line on display, so it is built whole.
    return common::texts::fileStatusLead + decimalText(fileIndex) + common::texts::fileStatusOf +
           decimalText(fileCount) + common::texts::fileStatusBeforeName + std::wstring(common::lastPartOf(sourceName));
}

bool ProgressReporter::passOn(int permille, bool force, std::uint64_t now) {
    lastPermille = permille;
    passedBytes = doneBytes;
    nextPassTick = now + passIntervalMs;
    return run_->pass(*this, force, now);
}

bool ProgressReporter::update(bool force) {
    const int permille = permilleOf(doneBytes, totalBytes);
    const std::uint64_t now = run_->now();
    // The stream overwrite calls this after every block: an unchanged value
    // costs a clock reading, until so much time went by that the host's
    // windows (or its own progress dialog, which lives on these calls) would
    // look hung and a stop request would go unseen.
    if (!force && permille == lastPermille && now < nextPassTick) return false;
    return passOn(permille, force, now);
}

bool ProgressReporter::beforeWait() {
    const std::uint64_t now = run_->now();
    // nextPassTick lies passIntervalMs after the last pass.
    const bool passedJustNow = lastPermille >= 0 && now + passIntervalMs < nextPassTick + keepAliveIntervalMs;
    if (doneBytes == passedBytes && passedJustNow) return false;
    return passOn(permilleOf(doneBytes, totalBytes), false, now);
}

void ProgressReporter::drawLatest() { run_->drawLatest(*this); }

}  // namespace progress
