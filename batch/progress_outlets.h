#pragma once
// Where a run's progress goes: the run's progress window, or, for a single
// file put into the panel outside a Move and for a document copied out, the
// host's own progress dialog through its callback. Chosen once, when the run
// is built; the engine's progress seam is served through the run's reporter.

#include <cstdint>
#include <functional>

#include "engine/erase_progress.h"
#include "progress/reporter.h"
#include "progress/run.h"

namespace batch {

// The host's progress callback from its initialisation: the wide one when
// the host gave it, else the ANSI one with the names in the system code
// page; without either the run is never asked to stop. The percentage is
// the thousandths divided by 10.
class HostCallbackSink final : public progress::ProgressSink {
public:
    bool pass(const progress::ProgressReporter& figures, bool force, std::uint64_t now) override;
};

// The clock every run reads: the engine's, which times its flushes, so that
// a run and its erase keep one time (and a test stands in one clock for
// both through the engine's seam).
progress::Clock runClock() noexcept;

// A run under the plugin's own progress window (opened by the run's caller).
progress::Run windowRun() noexcept;

// A run whose progress the host's progress dialog shows.
progress::Run hostCallbackRun();

// What both engine outlets do alike: the bytes written move the reporter,
// which passes them on and answers whether to stop.
class ReporterOutlet : public engine::EraseProgress {
public:
    explicit ReporterOutlet(progress::ProgressReporter& reporter) noexcept : reporter_(reporter) {}
    [[nodiscard]] bool written(std::uint64_t bytes) final;
    [[nodiscard]] bool beforeWait() final;

protected:
    ~ReporterOutlet() = default;
    progress::ProgressReporter& reporter_;
};

// A run under the progress window: the bar's total was counted before the
// first file, and the window answers a press of Stop now.
class WindowProgress final : public ReporterOutlet {
public:
    WindowProgress(progress::ProgressReporter& reporter, progress::Run& run) noexcept
        : ReporterOutlet(reporter), run_(run) {}
    void fileBegins(std::uint64_t) override {}
    // On the run's helper thread while the host's thread pumps and paints.
    BOOL wait(const std::function<BOOL()>& call, std::uint64_t bytes) override;

private:
    progress::Run& run_;
};

// One file whose progress the host shows: its total is the file's own, and
// the host's callback answers whether to stop. Its waits stay on the thread
// that called the plugin, as the host's callback must.
class HostCallbackProgress final : public ReporterOutlet {
public:
    using ReporterOutlet::ReporterOutlet;
    void fileBegins(std::uint64_t totalBytes) override;
};

}  // namespace batch
