#pragma once
// Where the engine's progress goes: the run's progress window, or, for a
// single file put into the panel outside a Move, the host's own progress
// dialog through its callback.

#include <cstdint>
#include <functional>

#include "engine/erase_progress.h"
#include "progress/reporter.h"

namespace batch {

// A run under the progress window: the bar's total was counted before the
// first file, and the window answers a press of Stop now.
class WindowProgress final : public engine::EraseProgress {
public:
    explicit WindowProgress(progress::ProgressReporter& reporter) noexcept : reporter_(reporter) {}
    void fileBegins(std::uint64_t) override {}
    [[nodiscard]] bool written(std::uint64_t bytes) override;
    [[nodiscard]] bool beforeWait() override;
    // On a helper thread while the host's thread pumps and paints.
    BOOL wait(const std::function<BOOL()>& call, std::uint64_t bytes) override;

private:
    progress::ProgressReporter& reporter_;
};

// One file whose progress the host shows: its total is the file's own, and
// the host's callback answers whether to stop.
class HostCallbackProgress final : public engine::EraseProgress {
public:
    explicit HostCallbackProgress(progress::ProgressReporter& reporter) noexcept : reporter_(reporter) {}
    void fileBegins(std::uint64_t totalBytes) override;
    [[nodiscard]] bool written(std::uint64_t bytes) override;
    [[nodiscard]] bool beforeWait() override;

private:
    progress::ProgressReporter& reporter_;
};

}  // namespace batch
