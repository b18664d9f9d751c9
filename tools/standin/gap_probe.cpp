/*
 * Measures how long the user-interface thread is held: a second thread posts messages to a
 * message-only window, and the distance between two handled ones is a gap. Two thread hooks follow
 * message boxes, the progress window and its status line and bar; from that state and the host's
 * stage currentPhase derives the phase, and refreshPhase logs each change in the timeline. The
 * window procedure and the hooks are static, so they reach the probe through the pointer current.
 * gapFigureLines needs no live probe: it works on the record alone, which has its end time only
 * after finish.
 */
#include "tools/standin/gap_probe.h"

#include <commctrl.h>

#include <algorithm>
#include <cstring>
#include <cwchar>

#include "common/texts.h"
#include "tools/standin/host.h"
#include "tools/standin/progress_window_view.h"

namespace standin {

namespace {

constexpr wchar_t probeClass[] = L"ShredmoorGapProbe";
constexpr UINT probeMessage = WM_APP + 0x47;
// Also the floor of what can be measured: an idle thread still shows gaps of about this length, or
// somewhat more where the system timer is coarser.
constexpr DWORD postIntervalMs = 10;
// While the thread is held the messages wait in its queue; a few are enough
// for the gap to end at the first one handled, and a freeze of minutes does
// not pile up tens of thousands of them.
constexpr int maxOutstanding = 4;
// The bar's end.
constexpr int barEnd = 1000;
// A bar that stops just short of its end while the data is still on its way
// to the drive shows no end at all; how long it stood at 99 % tells that.
constexpr int barNearEnd = 990;
constexpr std::size_t otherTextsKept = 5;
constexpr int topGapsShown = 5;

// Set by the constructor and cleared by the destructor. It needs no lock, because the window
// procedure and both hooks run on the thread that made the probe; postLoop gets its object as a
// parameter instead.
GapProbe* current = nullptr;

// A failed call leaves the zeroed buffer as it is and gives an empty string, which matches none of
// the classes looked for.
std::wstring classOf(HWND window) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return name;
}

// substr cuts the count to what is there, so a text shorter than the prefix compares unequal and
// does not throw.
bool startsWith(std::wstring_view text, std::wstring_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// A negative value stands for "never happened" and is printed as a dash; 1.23456 is printed as
// 1.235.
std::wstring seconds(double value) {
    if (value < 0) return L"-";
    wchar_t text[32];
    swprintf(text, 32, L"%.3f", value);
    return text;
}

// A dash when either moment never came, and also when the second lies before the first, since
// seconds gets a negative value then. From 2.5 to 4.0 gives 1.500.
std::wstring between(double from, double to) {
    return from < 0 || to < 0 ? L"-" : seconds(to - from);
}

std::wstring name(RunPhase phase) {
    const char* text = phaseName(phase);
    return std::wstring(text, text + std::strlen(text));
}

// gapsOf fills this by position, so the order of the fields must match its braces.
struct Gap {
    double seconds = 0;
    double endedAt = 0;
    RunPhase phase = RunPhase::Idle;  // when it ended
    RunPhase from = RunPhase::Idle;   // when it began
    int barFrom = -1;
};

// Samples at 0.010, 0.020 and 0.520 give two gaps, 0.010 and 0.500 long, the second ended at
// 0.520. With no sample or a single one the result is empty.
std::vector<Gap> gapsOf(const std::vector<GapSample>& samples) {
    std::vector<Gap> gaps;
    for (std::size_t i = 1; i < samples.size(); ++i) {
        gaps.push_back({samples[i].seconds - samples[i - 1].seconds, samples[i].seconds, samples[i].phase,
                        samples[i - 1].phase, samples[i - 1].barPosition});
    }
    return gaps;
}

// Each array is indexed by the number of a RunPhase, so Returned must stay the last enumerator for
// runPhaseCount to cover them all.
struct PhaseFigures {
    double spent[runPhaseCount] = {};
    std::size_t handled[runPhaseCount] = {};
    double largestEnded[runPhaseCount] = {};
    double held[runPhaseCount] = {};
};

PhaseFigures phaseFigures(const GapRecord& record, const std::vector<Gap>& gaps) {
    PhaseFigures figures;
    const std::vector<PhaseChange>& timeline = record.timeline;
    for (std::size_t i = 0; i < timeline.size(); ++i) {
        // A phase lasts until the next change, the last one until the probe stopped. A phase
        // entered several times adds up its stretches.
        const double end = i + 1 < timeline.size() ? timeline[i + 1].seconds : record.stopped;
        figures.spent[static_cast<int>(timeline[i].phase)] += end - timeline[i].seconds;
    }
    for (const GapSample& sample : record.samples) ++figures.handled[static_cast<int>(sample.phase)];
    for (const Gap& gap : gaps) {
        // Here the whole gap counts for the phase it ended in, even if it began in another; held
        // below splits it instead.
        double& most = figures.largestEnded[static_cast<int>(gap.phase)];
        most = std::max(most, gap.seconds);
    }
    // Each gap cut into the pieces that lie in one phase; both lists are in
    // time order, so one pass over the timeline serves all gaps.
    std::size_t next = 0;  // first change after the gap's start
    for (const Gap& gap : gaps) {
        // Worked case: a gap from 1.0 to 3.0 with a change from Counting to Files at 1.5 gives
        // Counting a piece of 0.5 and Files one of 1.5.
        const double start = gap.endedAt - gap.seconds;
        while (next < timeline.size() && timeline[next].seconds <= start) ++next;
        // The change just before next is the one in force at the gap's start; a change at exactly
        // that moment already counts, because of the <= above.
        RunPhase phase = next > 0 ? timeline[next - 1].phase : RunPhase::Idle;
        double pieceStart = start;
        // Walks on with an index of its own and leaves next alone, since the following gap does
        // its own skipping from there.
        for (std::size_t change = next; change < timeline.size() && timeline[change].seconds < gap.endedAt;
             ++change) {
            double& most = figures.held[static_cast<int>(phase)];
            most = std::max(most, timeline[change].seconds - pieceStart);
            pieceStart = timeline[change].seconds;
            phase = timeline[change].phase;
        }
        // The last piece, or the whole gap when no change lies inside it.
        double& most = figures.held[static_cast<int>(phase)];
        most = std::max(most, gap.endedAt - pieceStart);
    }
    return figures;
}

std::wstring gapFields(const Gap& gap) {
    return L"seconds=" + seconds(gap.seconds) + L" ended_at_s=" + seconds(gap.endedAt) + L" phase=" +
           name(gap.phase) + L" from=" + name(gap.from) + L" bar_from=" + std::to_wstring(gap.barFrom);
}

}  // namespace

const char* phaseName(RunPhase phase) noexcept {
    switch (phase) {
        case RunPhase::Idle: return "idle";
        case RunPhase::Capture: return "capture";
        case RunPhase::BeforeWindow: return "before-window";
        case RunPhase::Question: return "question";
        case RunPhase::Opening: return "opening";
        case RunPhase::Counting: return "counting";
        case RunPhase::Files: return "files";
        case RunPhase::Stopping: return "stopping";
        case RunPhase::Folders: return "folders";
        case RunPhase::OtherStatus: return "other-status";
        case RunPhase::AfterWindow: return "after-window";
        case RunPhase::Summary: return "summary";
        case RunPhase::AfterSummary: return "after-summary";
        case RunPhase::Returned: return "returned";
    }
    // Reached only by a value outside the enum. The switch has no default, so a compiler that
    // checks enum switches can point out a phase without a name.
    return "unknown";
}

// Only the start of the text is compared, so the file number and name that follow the lead do not
// matter. The empty text is tested first because it would otherwise fall through to OtherStatus.
RunPhase statusPhase(std::wstring_view statusText) noexcept {
    if (statusText.empty()) return RunPhase::Opening;
    if (startsWith(statusText, common::texts::countingStatusText)) return RunPhase::Counting;
    if (startsWith(statusText, common::texts::fileStatusLead)) return RunPhase::Files;
    if (startsWith(statusText, common::texts::stoppingStatusText)) return RunPhase::Stopping;
    if (startsWith(statusText, common::texts::removingFoldersStatusText)) return RunPhase::Folders;
    return RunPhase::OtherStatus;
}

std::vector<std::wstring> gapFigureLines(const GapRecord& record) {
    std::vector<std::wstring> lines;
    const std::vector<Gap> gaps = gapsOf(record.samples);

    // The run: from the first change away from idle until the probe stopped.
    double runStart = record.stopped;
    // Stays at the stop time when the Returned phase was never reached.
    double returned = record.stopped;
    for (const PhaseChange& change : record.timeline) {
        if (change.phase != RunPhase::Idle && runStart == record.stopped) runStart = change.seconds;
        if (change.phase == RunPhase::Returned) returned = change.seconds;
    }
    std::size_t runMessages = 0;
    for (const GapSample& sample : record.samples) runMessages += sample.phase != RunPhase::Idle ? 1 : 0;
    Gap largest;
    for (const Gap& gap : gaps) {
        // Gaps that ended in idle are the host's own waiting and are left out. Of equal gaps the
        // first is kept; with none at all, largest keeps its defaults, idle and a bar of -1.
        if (gap.phase != RunPhase::Idle && gap.seconds > largest.seconds) largest = gap;
    }
    lines.push_back(L"figure=gap-run seconds=" + seconds(returned - runStart) + L" messages=" +
                    std::to_wstring(runMessages) + L" largest_gap_s=" + seconds(largest.seconds) +
                    L" largest_gap_phase=" + name(largest.phase) + L" largest_gap_from=" + name(largest.from) +
                    L" largest_gap_bar_from=" + std::to_wstring(largest.barFrom) + L" yes_to_close_s=" +
                    between(record.firstBoxClosed, record.windowClosed) + L" yes_to_summary_s=" +
                    between(record.firstBoxClosed, record.summaryOpened) + L" window_s=" +
                    between(record.windowOpened, record.windowClosed) + L" bar_end_to_close_s=" +
                    between(record.barSeenFull, record.windowClosed) + L" bar_set_end_to_close_s=" +
                    between(record.barSetFull, record.windowClosed) + L" bar_99_to_close_s=" +
                    between(record.barSeenNearEnd, record.windowClosed));

    // Per phase: the time spent in it, the messages handled in it, the
    // largest gap that ended in it, and the longest time the thread was held
    // while in it (a gap cut at the phase's bounds: a phase that handled
    // nothing at all shows its whole length here).
    const PhaseFigures perPhase = phaseFigures(record, gaps);
    for (int phase = 0; phase < runPhaseCount; ++phase) {
        // A phase that took no measurable time is still listed if a message was handled in it.
        if (phase == static_cast<int>(RunPhase::Idle) ||
            (perPhase.spent[phase] <= 0 && perPhase.handled[phase] == 0)) {
            continue;
        }
        lines.push_back(L"figure=gap-phase phase=" + name(static_cast<RunPhase>(phase)) + L" seconds=" +
                        seconds(perPhase.spent[phase]) + L" messages=" + std::to_wstring(perPhase.handled[phase]) +
                        L" largest_gap_s=" + seconds(perPhase.largestEnded[phase]) + L" held_s=" +
                        seconds(perPhase.held[phase]));
    }

    std::vector<Gap> top;
    for (const Gap& gap : gaps) {
        if (gap.phase != RunPhase::Idle) top.push_back(gap);
    }
    // Capped at the number of gaps, since partial_sort needs its middle iterator inside the range.
    // With three gaps, three lines come out.
    const auto shown = std::min<std::size_t>(top.size(), topGapsShown);
    // Puts only the longest gaps in order at the front; the rest of the list stays unsorted and is
    // not read.
    std::partial_sort(top.begin(), top.begin() + static_cast<std::ptrdiff_t>(shown), top.end(),
                      [](const Gap& a, const Gap& b) { return a.seconds > b.seconds; });
    for (std::size_t i = 0; i < shown; ++i) {
        lines.push_back(L"figure=gap-top rank=" + std::to_wstring(i + 1) + L" " + gapFields(top[i]));
    }
    for (const std::wstring& text : record.otherStatusTexts) {
        lines.push_back(L"figure=gap-other-status text=\"" + text + L"\"");
    }
    return lines;
}

// Each early return leaves thread_ null, which is what running reports; the destructor still
// releases whatever had been made by then.
GapProbe::GapProbe() {
    LARGE_INTEGER frequency;
    LARGE_INTEGER count;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&count);
    countsPerSecond_ = static_cast<double>(frequency.QuadPart);
    startCount_ = count.QuadPart;
    // Gives the timeline a phase from time 0 on, so phaseFigures finds one for the first gap too.
    record_.timeline.push_back({0, RunPhase::Idle});

    WNDCLASSEXW windowClass = {};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = &GapProbe::windowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = probeClass;
    RegisterClassExW(&windowClass);  // fails harmlessly when already registered
    // Message-only: posted messages reach it through every pump of the
    // thread, the plugin's and the message boxes' modal loops included.
    window_ = CreateWindowExW(0, probeClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, windowClass.hInstance,
                              nullptr);
    if (window_ == nullptr) return;
    // Must come before the hooks and the thread: without it a handled message would not be taken
    // off outstanding_, and after four of them posting would stop.
    current = this;
    // Bound to this thread's id, so windows of other threads go unseen; a hook on a thread of the
    // own process needs no module handle.
    cbt_ = SetWindowsHookExW(WH_CBT, &GapProbe::cbtHook, nullptr, GetCurrentThreadId());
    sent_ = SetWindowsHookExW(WH_CALLWNDPROC, &GapProbe::sentHook, nullptr, GetCurrentThreadId());
    // Manual reset: once set it stays set, so the posting thread sees it whenever it next waits.
    stopEvent_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (cbt_ == nullptr || sent_ == nullptr || stopEvent_ == nullptr) return;
    // Started last, because postLoop uses window_ and stopEvent_ from its first round on.
    thread_ = CreateThread(nullptr, 0, &GapProbe::postLoop, this, 0, nullptr);
    if (thread_ == nullptr) return;

    // The first gap starts at a handled message, not at an arbitrary moment.
    const double deadline = now() + 1.0;
    while (record_.samples.empty() && now() < deadline) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, postIntervalMs, QS_ALLINPUT);
        pumpPending();
    }
}

// finish comes first, as the posting thread must have ended before the event it waits on is closed
// and the window it posts to is destroyed. The hooks go before the window, so its end is not
// reported to them.
GapProbe::~GapProbe() {
    finish();
    if (sent_ != nullptr) UnhookWindowsHookEx(sent_);
    if (cbt_ != nullptr) UnhookWindowsHookEx(cbt_);
    if (stopEvent_ != nullptr) CloseHandle(stopEvent_);
    if (window_ != nullptr) DestroyWindow(window_);
    if (current == this) current = nullptr;
}

double GapProbe::now() const {
    LARGE_INTEGER count;
    QueryPerformanceCounter(&count);
    // Subtracting as integers first keeps the full precision of the counter. At 10,000,000 counts
    // a second, a difference of 25,000,000 is 2.5 seconds.
    return static_cast<double>(count.QuadPart - startCount_) / countsPerSecond_;
}

// stage_ has to be set before refreshPhase reads it. finish compares the time kept here with that
// of the last sample.
void GapProbe::setStage(HostStage stage) {
    stage_ = stage;
    stageChanged_ = now();
    refreshPhase();
}

// A second call returns the same record at once, and so does a call on a probe that never ran. The
// reference is good only as long as the probe lives.
const GapRecord& GapProbe::finish() {
    if (finished_ || thread_ == nullptr) return record_;
    const double deadline = now() + 1.0;
    while ((record_.samples.empty() || record_.samples.back().seconds <= stageChanged_) && now() < deadline) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, postIntervalMs, QS_ALLINPUT);
        pumpPending();
    }
    // Taken before the thread is waited for, so that wait does not lengthen the last phase.
    record_.stopped = now();
    SetEvent(stopEvent_);
    // Cannot deadlock: postLoop only posts and never sends to this thread, and the event wakes it
    // from its wait.
    WaitForSingleObject(thread_, INFINITE);
    CloseHandle(thread_);
    thread_ = nullptr;
    // From here on the hooks and late messages leave the record as it is.
    finished_ = true;
    return record_;
}

DWORD WINAPI GapProbe::postLoop(void* param) {
    auto* probe = static_cast<GapProbe*>(param);
    // The wait is both the clock and the stop signal: a timeout means post again, the event ends
    // the loop.
    while (WaitForSingleObject(probe->stopEvent_, postIntervalMs) == WAIT_TIMEOUT) {
        if (probe->outstanding_.load() >= maxOutstanding) continue;
        // Counted before posting, since the other thread may handle the message and count it down
        // before PostMessageW returns. A failed post is taken back, or the limit would fill up
        // with messages that do not exist.
        ++probe->outstanding_;
        if (!PostMessageW(probe->window_, probeMessage, 0, 0)) --probe->outstanding_;
    }
    return 0;
}

LRESULT CALLBACK GapProbe::windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == probeMessage && current != nullptr) {
        --current->outstanding_;
        if (!current->finished_) current->sample();
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// With no bar the position stays -1 and fails both comparisons. A first reading of 1000 sets both
// times, one of 990 only the near-end time.
void GapProbe::sample() {
    int bar = -1;
    // The bar belongs to this thread, so its procedure is called directly, without a trip through
    // the queue. The call passes sentHook, which ignores this message.
    if (bar_ != nullptr) bar = static_cast<int>(SendMessageW(bar_, PBM_GETPOS, 0, 0));
    const double at = now();
    if (bar >= barEnd && record_.barSeenFull < 0) record_.barSeenFull = at;
    if (bar >= barNearEnd && record_.barSeenNearEnd < 0) record_.barSeenNearEnd = at;
    record_.samples.push_back({at, currentPhase(), bar});
}

LRESULT CALLBACK GapProbe::cbtHook(int code, WPARAM wParam, LPARAM lParam) {
    if (current != nullptr && !current->finished_) {
        const HWND window = reinterpret_cast<HWND>(wParam);
        if (code == HCBT_CREATEWND) {
            current->windowCreated(window, *reinterpret_cast<CBT_CREATEWNDW*>(lParam)->lpcs);
        } else if (code == HCBT_DESTROYWND) {
            current->windowDestroyed(window);
        }
    }
    // The result is passed on as it comes: for these codes a nonzero value would forbid the
    // creation or destruction.
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

// Sees each message sent to a window of the thread before its procedure
// does: the status line's new text and the bar's new position.
LRESULT CALLBACK GapProbe::sentHook(int code, WPARAM wParam, LPARAM lParam) {
    const auto* sent = reinterpret_cast<const CWPSTRUCT*>(lParam);
    // The test for a null hwnd keeps a message from matching status_ or bar_ while these are null.
    if (code == HC_ACTION && current != nullptr && !current->finished_ && sent->hwnd != nullptr) {
        GapProbe& probe = *current;
        if (sent->message == WM_SETTEXT && sent->hwnd == probe.status_) {
            const auto* text = reinterpret_cast<const wchar_t*>(sent->lParam);
            // Copied, because the sender's buffer need not outlive the message.
            probe.statusText_ = text != nullptr ? text : L"";
            const RunPhase phase = statusPhase(probe.statusText_);
            if (phase == RunPhase::Files || phase == RunPhase::Stopping || phase == RunPhase::Folders) {
                // Never reset: it is what tells a summary box from a question box and AfterWindow
                // from BeforeWindow.
                probe.filesSeen_ = true;
            }
            auto& others = probe.record_.otherStatusTexts;
            if (phase == RunPhase::OtherStatus && others.size() < otherTextsKept &&
                std::find(others.begin(), others.end(), probe.statusText_) == others.end()) {
                others.push_back(probe.statusText_);
            }
            probe.refreshPhase();
        } else if (sent->message == PBM_SETPOS && sent->hwnd == probe.bar_ &&
                   static_cast<int>(sent->wParam) >= barEnd && probe.record_.barSetFull < 0) {
            probe.record_.barSetFull = probe.now();
        }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

void GapProbe::windowCreated(HWND window, const CREATESTRUCTW& create) {
    const std::wstring windowClass = classOf(window);
    // The class Windows gives its dialogs, message boxes included, so any dialog of this thread
    // counts as a box.
    if (windowClass == L"#32770") {
        boxes_.push_back(window);
        // Only the first box after files were shown counts as the summary; later ones do not move
        // its time.
        if (filesSeen_ && !summarySeen_) {
            summarySeen_ = true;
            record_.summaryOpened = now();
        }
        refreshPhase();
    } else if (windowClass == progressWindowClass) {
        // Starts the window's figures afresh, so the record describes the last progress window.
        // The children are created later and fill in status_ and bar_.
        progress_ = window;
        status_ = nullptr;
        bar_ = nullptr;
        statusText_.clear();
        record_.windowOpened = now();
        record_.windowClosed = -1;
        record_.barSeenFull = -1;
        record_.barSeenNearEnd = -1;
        record_.barSetFull = -1;
        refreshPhase();
    } else if (progress_ != nullptr && create.hwndParent == progress_) {
        // A child's id comes in the menu field.
        if (_wcsicmp(windowClass.c_str(), PROGRESS_CLASSW) == 0) {
            bar_ = window;
        } else if (_wcsicmp(windowClass.c_str(), L"Static") == 0 &&
                   reinterpret_cast<INT_PTR>(create.hMenu) == progressStatusId) {
            // Other labels in the window have other ids and are passed over. Until the first
            // WM_SETTEXT reaches this one, the phase is Opening.
            status_ = window;
        }
    }
}

void GapProbe::windowDestroyed(HWND window) {
    const auto box = std::find(boxes_.begin(), boxes_.end(), window);
    if (box != boxes_.end()) {
        boxes_.erase(box);
        if (record_.firstBoxClosed < 0) record_.firstBoxClosed = now();
        refreshPhase();
    } else if (window == progress_) {
        record_.windowClosed = now();
        // The child handles are dropped with the window, so sample does not send to a bar that is
        // gone.
        progress_ = nullptr;
        status_ = nullptr;
        bar_ = nullptr;
        statusText_.clear();
        refreshPhase();
    }
}

// The host's stage outranks the windows, and an open box outranks the progress window. One run may
// go BeforeWindow, Question, BeforeWindow again once answered, Opening, Counting, Files,
// AfterWindow, Summary, AfterSummary.
RunPhase GapProbe::currentPhase() const {
    switch (stage_) {
        case HostStage::Idle: return RunPhase::Idle;
        case HostStage::Capture: return RunPhase::Capture;
        case HostStage::Returned: return RunPhase::Returned;
        case HostStage::Run: break;
    }
    if (!boxes_.empty()) return filesSeen_ ? RunPhase::Summary : RunPhase::Question;
    if (progress_ != nullptr) return statusPhase(statusText_);
    if (filesSeen_) return summarySeen_ ? RunPhase::AfterSummary : RunPhase::AfterWindow;
    return RunPhase::BeforeWindow;
}

// Callers change the state first and then call this. Equal neighbours are not stored, so each
// entry after the first marks a real change.
void GapProbe::refreshPhase() {
    const RunPhase phase = currentPhase();
    if (record_.timeline.empty() || record_.timeline.back().phase != phase) {
        record_.timeline.push_back({now(), phase});
    }
}

}  // namespace standin
