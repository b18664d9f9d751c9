#pragma once
// Measures what a user of the host feels while a plugin works on the host's
// user-interface thread. A second thread posts a message to a window of that
// thread every 10 ms; the window's procedure notes when each one is handled.
// The largest gap between two handled messages is the longest time the host
// could not repaint or react to a click. Each handled message is put down
// with the phase the run was in, told from outside the plugin's code: the
// host's own stage, open message boxes, and the progress window with its
// status line, seen through window hooks of the thread; and with the
// position of the progress window's bar.

#include <windows.h>

#include <atomic>
#include <string>
#include <string_view>
#include <vector>

namespace standin {

// What the host is doing, as the host's own code knows it.
enum class HostStage {
    Idle,      // before the operation
    Capture,   // between the start and end notifications of a Move
    Run,       // from the end notification, or the call of the script entry, until it returns
    Returned,  // the operation returned to the host
};

enum class RunPhase {
    Idle,
    Capture,
    BeforeWindow,  // no box and no progress window yet (existence check, expansion, size sum)
    Question,      // a box is up and no file has been shown yet
    Opening,       // the progress window is up with an empty status line
    Counting,      // "Counting files..."
    Files,         // "File N of M:  name"
    Stopping,      // "Stopping after this file..."
    Folders,       // "Removing folders..."
    OtherStatus,   // any other status line
    AfterWindow,   // the window is gone, no summary yet
    Summary,       // a box is up after files were shown
    AfterSummary,  // the summary was answered, the call has not returned
    Returned,
};
inline constexpr int runPhaseCount = static_cast<int>(RunPhase::Returned) + 1;

// "before-window", "files", ...: the name printed in the figures.
const char* phaseName(RunPhase phase) noexcept;

// The phase that the progress window's status line stands for.
RunPhase statusPhase(std::wstring_view statusText) noexcept;

// One message handled by the thread.
struct GapSample {
    double seconds = 0;  // since the probe started
    RunPhase phase = RunPhase::Idle;
    int barPosition = -1;  // -1: no progress window
};

struct PhaseChange {
    double seconds = 0;
    RunPhase phase = RunPhase::Idle;
};

// Everything the probe saw; times in seconds since it started, -1 = never.
struct GapRecord {
    std::vector<GapSample> samples;
    std::vector<PhaseChange> timeline;  // the phase at the start and at each change
    double stopped = 0;
    double firstBoxClosed = -1;   // the question answered
    double summaryOpened = -1;
    // Of the last progress window:
    double windowOpened = -1;
    double windowClosed = -1;
    double barSeenFull = -1;  // first handled message that found the bar at its end
    double barSeenNearEnd = -1;  // first handled message that found it at 99 % or more
    double barSetFull = -1;   // the bar was first set to its end (seen as the message was sent)
    std::vector<std::wstring> otherStatusTexts;  // the first few lines of no known phase
};

// The record as "figure=..." lines of key=value pairs: the run, each phase
// met, the largest gaps, status lines of no known phase.
std::vector<std::wstring> gapFigureLines(const GapRecord& record);

// One probe per thread, made and finished on the thread it measures.
class GapProbe {
public:
    // Starts posting and waits (pumping) until the first message is handled.
    GapProbe();
    ~GapProbe();
    GapProbe(const GapProbe&) = delete;
    GapProbe& operator=(const GapProbe&) = delete;

    // False when the window, a hook or the thread could not be made; the
    // record is then empty.
    bool running() const { return thread_ != nullptr; }

    void setStage(HostStage stage);

    // Pumps until a message after the last stage change was handled (so the
    // gap that ends in the host's own loop is counted), stops the posting
    // thread and gives the record.
    const GapRecord& finish();

private:
    static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK cbtHook(int code, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK sentHook(int code, WPARAM wParam, LPARAM lParam);
    static DWORD WINAPI postLoop(void* param);

    double now() const;
    void sample();
    void windowCreated(HWND window, const CREATESTRUCTW& create);
    void windowDestroyed(HWND window);
    void refreshPhase();
    RunPhase currentPhase() const;

    GapRecord record_;
    HWND window_ = nullptr;
    HHOOK cbt_ = nullptr;
    HHOOK sent_ = nullptr;
    HANDLE thread_ = nullptr;
    HANDLE stopEvent_ = nullptr;
    std::atomic<int> outstanding_{0};
    LONGLONG startCount_ = 0;
    double countsPerSecond_ = 1;
    bool finished_ = false;

    HostStage stage_ = HostStage::Idle;
    double stageChanged_ = 0;
    std::vector<HWND> boxes_;
    HWND progress_ = nullptr;
    HWND status_ = nullptr;
    HWND bar_ = nullptr;
    std::wstring statusText_;
    bool filesSeen_ = false;
    bool summarySeen_ = false;
};

}  // namespace standin
