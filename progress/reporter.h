#pragma once
// Progress of one run, passed on to the run's outlet (progress/run.h): its
// progress window, or the host's progress callback.

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace progress {

class Run;
struct ProgressReporter;

// A pass this recent, with nothing done since, needs no repeat before a wait.
constexpr std::uint64_t keepAliveIntervalMs = 20;

// How often, at the least, a run that stays on one value still reaches its
// outlet (pumps, or calls the host), so the host never looks hung and a stop
// request is seen.
constexpr std::uint64_t passIntervalMs = 100;

// Where a run's progress goes: its own window, or the host's progress dialog
// (batch/progress_outlets.h). Chosen once, when the run is built.
class ProgressSink {
public:
    virtual ~ProgressSink() = default;
    // The reporter's throttle passes on its figures (lastPermille is the
    // value); force: a new file begins. True when the user asked through
    // this outlet to stop at once.
    virtual bool pass(const ProgressReporter& figures, bool force, std::uint64_t now) = 0;
    // The run's final figures, shown now whatever the time; an outlet that
    // shows each pass at once has nothing to add.
    virtual void drawLatest(const ProgressReporter&) {}
};

// One per operation, owned by whoever runs it. It holds the counts and names
// and the throttle; what the outlet shows is the outlet's own.
struct ProgressReporter {
    explicit ProgressReporter(Run& run) noexcept : run_(&run) {}

    std::wstring sourceName;       // file being erased, or document in the panel
    std::wstring targetName;       // name in the panel, or local copy target
    std::size_t fileIndex = 0;     // 1-based in a batch, 0 outside
    std::size_t fileCount = 0;     // files in the batch, 0 outside
    std::uint64_t totalBytes = 0;  // bytes expected
    std::uint64_t doneBytes = 0;   // bytes written; may pass totalBytes
    std::int32_t lastPermille = -1;  // last value passed on; -1 = none yet
    // Timing, in ticks of the run's clock; 0 = at once.
    std::uint64_t nextPassTick = 0;  // from here an unchanged value is passed on again
    std::uint64_t passedBytes = 0;   // doneBytes when the progress was last passed on

    // Passes the progress on to the run's outlet when it changed, when
    // forced, or when passIntervalMs went by since it was last passed on,
    // and answers whether the run must stop at once (the host's answer to
    // this pass, or the run's stop token as the pass left it). Any other
    // call returns false and does nothing else.
    [[nodiscard]] bool update(bool force);

    // Passes the progress on, unless that happened in the last
    // keepAliveIntervalMs with nothing done since; called right before a call
    // that may block for a while (a flush to a slow drive), so that the
    // host's messages wait for that call alone (under the window: for that
    // call and at most pumpIntervalMs before it). Answers as update does.
    [[nodiscard]] bool beforeWait();

    // Shows the newest figures now, whatever the time: the run's final state
    // is on screen before the window closes.
    void drawLatest();

private:
    bool passOn(int permille, bool force, std::uint64_t now);
    Run* run_;
};

// Progress in thousandths: 1000 when total is 0, clamped at 1000.
int permilleOf(std::uint64_t doneBytes, std::uint64_t totalBytes) noexcept;

// "File <index> of <count>:  <file name>".
std::wstring statusLine(std::size_t fileIndex, std::size_t fileCount, std::wstring_view sourceName);

// Decimal digits, no sign, grouping or leading zeros.
std::wstring decimalText(std::size_t n);

}  // namespace progress
