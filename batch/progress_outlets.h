#pragma once
// Where the engine's progress goes: the run's progress window, or, for a
// single file put into the panel outside a Move, the host's own progress
// dialog through its callback.

#include <cstdint>
#include <functional>

#include "engine/erase_progress.h"
#include "progress/reporter.h"

namespace batch {

// What both outlets do alike: the bytes written move the reporter, which
// passes them on and answers whether to stop.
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
    using ReporterOutlet::ReporterOutlet;
    void fileBegins(std::uint64_t) override {}
    // On a helper thread while the host's thread pumps and paints.
    BOOL wait(const std::function<BOOL()>& call, std::uint64_t bytes) override;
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
