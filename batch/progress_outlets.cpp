/*
 * Links a run's byte counts to what shows them: the outlets add written bytes to the reporter, and
 * the sink hands the reporter's figures to the host's callback. The two run builders share one
 * clock and differ in whether a sink is attached.
 */
#include "batch/progress_outlets.h"

#include <memory>
#include <string>

#include "common/host_interface.h"
#include "common/text.h"
#include "engine/seam.h"

namespace batch {

bool HostCallbackSink::pass(const progress::ProgressReporter& figures, bool, std::uint64_t) {
    const common::HostCallbacks& host = common::hostCallbacks;
    // Rounds down: 999 permille gives 99, so 100 appears only at the full 1000.
    const int percent = figures.lastPermille / 10;
    if (host.wideProgressCallback != nullptr) {
        return host.wideProgressCallback(host.pluginNumber, figures.sourceName.c_str(), figures.targetName.c_str(),
                                         percent) != 0;
    }
    if (host.ansiProgressCallback != nullptr) {
        // Named locals keep both converted strings alive until the callback returns.
        const std::string source = common::toAnsi(figures.sourceName);
        const std::string target = common::toAnsi(figures.targetName);
        return host.ansiProgressCallback(host.pluginNumber, source.c_str(), target.c_str(), percent) != 0;
    }
    return false;
}

namespace {

// Read through the seam at every reading, so that a test's clock reaches the
// runs the product builds.
ULONGLONG WINAPI seamClock() { return engine::seam::calls.clock(); }

}  // namespace

progress::Clock runClock() noexcept { return &seamClock; }

progress::Run windowRun() noexcept { return progress::Run(runClock()); }

// May throw when the sink is allocated, so eraseSinglePut calls it inside its try block.
progress::Run hostCallbackRun() { return progress::Run(runClock(), std::make_unique<HostCallbackSink>()); }

bool ReporterOutlet::written(std::uint64_t bytes) {
    // bytes is an increment, added first so that the update counts it.
    reporter_.doneBytes += bytes;
    return reporter_.update(false);
}

bool ReporterOutlet::beforeWait() { return reporter_.beforeWait(); }

BOOL WindowProgress::wait(const std::function<BOOL()>& call, std::uint64_t bytes) {
    return run_.helper().runWhilePumping(call, bytes);
}

// The bar covers one file here, so both figures restart, unlike the batch's total summed
// beforehand.
void HostCallbackProgress::fileBegins(std::uint64_t totalBytes) {
    reporter_.totalBytes = totalBytes;
    reporter_.doneBytes = 0;
}

}  // namespace batch
