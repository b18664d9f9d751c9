// The progress reporter: its arithmetic, its throttle by value and by time,
// which outlet it uses and what it hands the host, the status line, and the
// message pump.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "batch/progress_outlets.h"
#include "common/clock.h"
#include "common/handle.h"
#include "common/host_interface.h"
#include "progress/reporter.h"
#include "progress/run.h"
#include "tests/support/fake_clock.h"
#include "tests/support/message_window.h"
#include "tests/support/process_state.h"
#include "tools/standin/message_boxes.h"

using progress::ProgressReporter;

namespace {

struct HostCall {
    int pluginNumber = 0;
    std::wstring wideSource, wideTarget;
    std::string ansiSource, ansiTarget;
    int percent = -1;
};

std::vector<HostCall> wideCalls;
std::vector<HostCall> ansiCalls;
int hostAnswer = 0;  // what the stand-in callbacks return

int WINAPI recordWide(int pluginNumber, const wchar_t* source, const wchar_t* target, int percent) {
    wideCalls.push_back({pluginNumber, source, target, {}, {}, percent});
    return hostAnswer;
}

int WINAPI recordAnsi(int pluginNumber, const char* source, const char* target, int percent) {
    ansiCalls.push_back({pluginNumber, {}, {}, source, target, percent});
    return hostAnswer;
}

std::vector<UINT> dispatched;

LRESULT CALLBACK recordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message >= WM_APP) dispatched.push_back(message);
    return DefWindowProcW(window, message, wParam, lParam);
}

// A message-only window that records the WM_APP messages the pump dispatches.
common::UniqueWindow recordingWindow() { return testing_support::messageWindow(L"ShredmoorPumpTest", recordingProc); }

// Presses Cancel in the run's window; the press is handled at once.
void pressCancel(progress::Run& run) { SendMessageW(run.window().handle(), WM_COMMAND, IDCANCEL, 0); }

// Each case starts from an uninitialised host, a run whose progress goes to
// the host's callback, and a clock that stands still until the case moves it.
class ReporterTest : public testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset() {
        testing_support::resetProcessState();
        wideCalls.clear();
        ansiCalls.clear();
        hostAnswer = 0;
    }
    static ProgressReporter namedReporter(progress::Run& run, std::uint64_t done, std::uint64_t total) {
        ProgressReporter reporter(run);
        reporter.sourceName = L"C:\\Data\\report.docx";
        reporter.targetName = L"report.docx";
        reporter.doneBytes = done;
        reporter.totalBytes = total;
        return reporter;
    }
    ProgressReporter hostReporter(std::uint64_t done, std::uint64_t total) {
        return namedReporter(hostRun, done, total);
    }
    testing_support::FakeClock clock;
    progress::Run hostRun{testing_support::FakeClock::read, std::make_unique<batch::HostCallbackSink>()};
};

TEST(PermilleTest, TruncatesClampsAndTreatsNothingToDoAsDone) {
    constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
    struct Case {
        std::uint64_t done, total;
        int permille;
    } cases[] = {
        {0, 0, 1000},          {12345, 0, 1000},   {0, 100, 0},
        {1, 1000, 1},          {999, 1000, 999},   {1, 1001, 0},
        {1, 3, 333},           {2, 3, 666},        {1000, 1000, 1000},
        {1001, 1000, 1000},    {most, 1, 1000},    {most, most, 1000},
        {1ull << 40, 1ull << 41, 500},             {(1ull << 50) - 1, 1ull << 50, 999},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.done << " of " << c.total);
        EXPECT_EQ(progress::permilleOf(c.done, c.total), c.permille);
    }
}

TEST_F(ReporterTest, PassesPercentOfTheClampedValueToTheHost) {
    common::hostCallbacks = {7, recordWide, nullptr};
    struct Case {
        std::uint64_t done, total;
        int percent;
    } cases[] = {{0, 0, 100}, {0, 10, 0}, {999, 1000, 99}, {5, 10, 50}, {30, 10, 100}, {19, 1000, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.done << " of " << c.total);
        wideCalls.clear();
        ProgressReporter reporter = hostReporter(c.done, c.total);
        EXPECT_FALSE(reporter.update(false));  // the first update always passes
        ASSERT_EQ(wideCalls.size(), 1u);
        EXPECT_EQ(wideCalls[0].percent, c.percent);
        EXPECT_EQ(reporter.lastPermille, progress::permilleOf(c.done, c.total));
    }
}

TEST_F(ReporterTest, UnforcedUpdateWithUnchangedValueDoesNothing) {
    common::hostCallbacks = {7, recordWide, nullptr};
    ProgressReporter reporter = hostReporter(5000, 10000);
    EXPECT_FALSE(reporter.update(false));
    ASSERT_EQ(wideCalls.size(), 1u);

    // A stop request stays unseen while the thousandths do not move...
    hostAnswer = 1;
    for (std::uint64_t done : {5000, 5001, 5009}) {
        reporter.doneBytes = done;
        EXPECT_FALSE(reporter.update(false));
    }
    EXPECT_EQ(wideCalls.size(), 1u);

    // ...and is reported by the next value that differs.
    reporter.doneBytes = 5010;
    EXPECT_TRUE(reporter.update(false));
    ASSERT_EQ(wideCalls.size(), 2u);
    EXPECT_EQ(wideCalls[1].percent, 50);
    EXPECT_EQ(reporter.lastPermille, 501);
}

TEST_F(ReporterTest, ForcedUpdatePassesAnUnchangedValue) {
    common::hostCallbacks = {7, recordWide, nullptr};
    ProgressReporter reporter = hostReporter(0, 0);
    EXPECT_FALSE(reporter.update(true));
    hostAnswer = 1;
    EXPECT_TRUE(reporter.update(true));
    EXPECT_TRUE(reporter.update(true));
    ASSERT_EQ(wideCalls.size(), 3u);
    for (const HostCall& call : wideCalls) EXPECT_EQ(call.percent, 100);
}

TEST_F(ReporterTest, PrefersTheWideCallback) {
    common::hostCallbacks = {-3, recordWide, recordAnsi};
    ProgressReporter reporter = hostReporter(250, 1000);
    reporter.sourceName = L"C:\\\x0414\x0430\\caf\x00e9.txt";
    hostAnswer = -1;  // anything but 0 asks to stop
    EXPECT_TRUE(reporter.update(false));
    EXPECT_TRUE(ansiCalls.empty());
    ASSERT_EQ(wideCalls.size(), 1u);
    EXPECT_EQ(wideCalls[0].pluginNumber, -3);
    EXPECT_EQ(wideCalls[0].wideSource, L"C:\\\x0414\x0430\\caf\x00e9.txt");
    EXPECT_EQ(wideCalls[0].wideTarget, L"report.docx");
    EXPECT_EQ(wideCalls[0].percent, 25);
}

TEST_F(ReporterTest, ConvertsNamesForTheAnsiCallback) {
    if (GetACP() != 1252) GTEST_SKIP() << "expected bytes are written for code page 1252, not " << GetACP();
    common::hostCallbacks = {12, nullptr, recordAnsi};
    ProgressReporter reporter = hostReporter(1, 2);
    reporter.sourceName = L"C:\\Daten\\Gr\x00fc\x00df" L"e \x20ac.txt";
    reporter.targetName = L"\x00c9t\x00e9.doc";
    EXPECT_FALSE(reporter.update(false));
    hostAnswer = 2;
    EXPECT_TRUE(reporter.update(true));
    ASSERT_EQ(ansiCalls.size(), 2u);
    EXPECT_EQ(ansiCalls[1].pluginNumber, 12);
    EXPECT_EQ(ansiCalls[1].ansiSource, "C:\\Daten\\Gr\xfc\xdf" "e \x80.txt");
    EXPECT_EQ(ansiCalls[1].ansiTarget, "\xc9t\xe9.doc");
    EXPECT_EQ(ansiCalls[1].percent, 50);
}

TEST_F(ReporterTest, WithoutCallbacksNeverStops) {
    ProgressReporter reporter = hostReporter(1, 2);
    EXPECT_FALSE(reporter.update(true));
    EXPECT_FALSE(reporter.update(false));
    reporter.doneBytes = 2;
    EXPECT_FALSE(reporter.update(false));
    EXPECT_EQ(reporter.lastPermille, 1000);
}

TEST_F(ReporterTest, OwnWindowOutletNeverCallsTheHostAndStopsOnlyOnTheSecondPress) {
    common::hostCallbacks = {7, recordWide, recordAnsi};
    hostAnswer = 1;
    progress::Run run(testing_support::FakeClock::read);
    run.openWindow();
    ASSERT_NE(run.window().handle(), nullptr);
    ProgressReporter reporter = namedReporter(run, 1, 4);
    EXPECT_FALSE(reporter.update(true));
    // The first press lets the current file finish: the engine must go on.
    pressCancel(run);
    ASSERT_EQ(run.stop().request(), progress::StopRequest::AfterThisFile);
    reporter.doneBytes = 2;
    EXPECT_FALSE(reporter.update(false));
    EXPECT_FALSE(reporter.update(true));
    (void)run.pump();
    clock.advance(GetDoubleClickTime());
    pressCancel(run);
    ASSERT_EQ(run.stop().request(), progress::StopRequest::Now);
    reporter.doneBytes = 3;
    EXPECT_TRUE(reporter.update(false));
    EXPECT_TRUE(reporter.update(true));
    // The throttle hides a pending stop until the value moves or time passes.
    EXPECT_FALSE(reporter.update(false));
    clock.advance(progress::passIntervalMs);
    EXPECT_TRUE(reporter.update(false));
    EXPECT_TRUE(wideCalls.empty());
    EXPECT_TRUE(ansiCalls.empty());
}

// A run that stays on one value for seconds (a huge batch, a slow disk) still
// reaches its outlet every 100 ms: the host is never ghosted as hung, and a
// stop is seen at the next such pass, not when the value next moves.
TEST_F(ReporterTest, AnUnchangedValueIsPassedOnEvery100Ms) {
    const common::UniqueWindow window = recordingWindow();
    ASSERT_TRUE(window);
    common::hostCallbacks = {7, recordWide, nullptr};
    std::vector<int> every100Ms, from4100Ms;
    for (int ms = 100; ms <= 5000; ms += 100) {
        every100Ms.push_back(ms);
        if (ms >= 4100) from4100Ms.push_back(ms);
    }
    for (bool ownWindow : {true, false}) {
        SCOPED_TRACE(ownWindow ? "own window" : "host callback");
        reset();
        common::hostCallbacks = {7, recordWide, nullptr};
        progress::Run windowRun(testing_support::FakeClock::read);
        progress::Run hostCallbackRun(testing_support::FakeClock::read, std::make_unique<batch::HostCallbackSink>());
        progress::Run& run = ownWindow ? windowRun : hostCallbackRun;
        if (ownWindow) {
            // The first press, long before: only a second one stops at once.
            run.openWindow();
            ASSERT_NE(run.window().handle(), nullptr);
            pressCancel(run);
        }
        // A mebibyte a step moves a tebibyte's thousandths not at all.
        ProgressReporter reporter = namedReporter(run, 0, 1ull << 40);
        EXPECT_FALSE(reporter.update(true));
        std::vector<int> passedAt, stoppedAt;
        for (int ms = 10; ms <= 5000; ms += 10) {
            clock.advance(10);
            reporter.doneBytes += 1048576;
            if (ms == 4050) {
                // Reaches the window at the next pass's pump.
                if (ownWindow) PostMessageW(run.window().handle(), WM_COMMAND, IDCANCEL, 0);
                hostAnswer = 1;
            }
            dispatched.clear();
            wideCalls.clear();
            PostMessageW(window.get(), WM_APP + 1, 0, 0);
            if (reporter.update(false)) stoppedAt.push_back(ms);
            if (ownWindow ? !dispatched.empty() : !wideCalls.empty()) passedAt.push_back(ms);
        }
        EXPECT_EQ(passedAt, every100Ms);
        EXPECT_EQ(stoppedAt, from4100Ms);
        EXPECT_EQ(reporter.lastPermille, 0);
        progress::pumpMessages();
    }
}

TEST(StatusLineTest, ComposesNumbersAndTheFileName) {
    struct Case {
        std::size_t index, count;
        const wchar_t* source;
        const wchar_t* line;
    } cases[] = {
        {7, 12, L"C:\\Data\\report.docx", L"File 7 of 12:  report.docx"},
        {1, 1, L"report.docx", L"File 1 of 1:  report.docx"},
        {3, 4, L"C:\\Data\\", L"File 3 of 4:  "},
        {0, 0, L"", L"File 0 of 0:  "},
        {10, 100, L"\\\\?\\UNC\\server\\share\\a b\\x.y.z", L"File 10 of 100:  x.y.z"},
        {2, 2, L"C:/Data/forward.txt", L"File 2 of 2:  C:/Data/forward.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.source);
        EXPECT_EQ(progress::statusLine(c.index, c.count, c.source), c.line);
    }
}

TEST(StatusLineTest, DecimalText) {
    EXPECT_EQ(progress::decimalText(0), L"0");
    EXPECT_EQ(progress::decimalText(1000), L"1000");
    EXPECT_EQ(progress::decimalText(std::numeric_limits<std::size_t>::max()),
              std::to_wstring(std::numeric_limits<std::size_t>::max()));
}

TEST(PumpTest, DispatchesQueuedMessagesAndKeepsTheQuitRequest) {
    const common::UniqueWindow owned = recordingWindow();
    HWND window = owned.get();
    ASSERT_NE(window, nullptr);

    for (int exitCode : {0, 42, -5}) {
        SCOPED_TRACE(exitCode);
        dispatched.clear();
        PostMessageW(window, WM_APP + 1, 0, 0);
        PostMessageW(window, WM_APP + 2, 0, 0);
        PostQuitMessage(exitCode);
        progress::pumpMessages();
        EXPECT_EQ(dispatched, (std::vector<UINT>{WM_APP + 1, WM_APP + 2}));

        // The host's loop still finds the request, with its exit code, once.
        MSG message{};
        ASSERT_TRUE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
        EXPECT_EQ(message.message, static_cast<UINT>(WM_QUIT));
        EXPECT_EQ(static_cast<int>(message.wParam), exitCode);
        EXPECT_FALSE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
    }

    // An own-window update with no window still pumps.
    dispatched.clear();
    PostMessageW(window, WM_APP + 3, 0, 0);
    progress::Run run(common::preciseTickCount);
    ProgressReporter reporter(run);
    EXPECT_FALSE(reporter.update(true));
    EXPECT_EQ(dispatched, (std::vector<UINT>{WM_APP + 3}));
}

// Work on the host's thread pumps every pumpIntervalMs, however often it
// passes on: a run of small files passes on several times per file, and a
// pump costs a round trip to Wine's server. The window's answer is read on
// every pass all the same.
TEST_F(ReporterTest, WorkOnTheHostsThreadPumpsEvery20Ms) {
    const common::UniqueWindow window = recordingWindow();
    ASSERT_TRUE(window);
    struct Case {
        const char* what;
        std::function<bool(ProgressReporter&, progress::Heartbeat&, const progress::Run&)> pass;
    } cases[] = {
        {"forced updates", [](ProgressReporter& reporter, progress::Heartbeat&, const progress::Run&) {
             return reporter.update(true);
         }},
        {"updates with a new value", [](ProgressReporter& reporter, progress::Heartbeat&, const progress::Run&) {
             return ++reporter.doneBytes, reporter.update(false);
         }},
        {"passes before a wait", [](ProgressReporter& reporter, progress::Heartbeat&, const progress::Run&) {
             return ++reporter.doneBytes, reporter.beforeWait();
         }},
        {"heartbeats", [](ProgressReporter&, progress::Heartbeat& heartbeat, const progress::Run& run) {
             return heartbeat.beat(), run.stop().now();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        progress::Run run(testing_support::FakeClock::read);
        run.openWindow();
        ASSERT_NE(run.window().handle(), nullptr);
        // The first press, a round of the pump and a second before the case:
        // the next press stops at once.
        pressCancel(run);
        (void)run.pump();
        ProgressReporter reporter = namedReporter(run, 0, 1000);
        progress::Heartbeat heartbeat(run);
        clock.advance(1000);
        std::vector<int> pumpedAt, stoppedAt;
        for (int ms = 0; ms <= 60; ms += 5) {
            if (ms == 25) pressCancel(run);
            dispatched.clear();
            PostMessageW(window.get(), WM_APP + 1, 0, 0);
            if (c.pass(reporter, heartbeat, run)) stoppedAt.push_back(ms);
            if (!dispatched.empty()) pumpedAt.push_back(ms);
            clock.advance(5);
        }
        EXPECT_EQ(pumpedAt, (std::vector<int>{0, 20, 40, 60}));
        EXPECT_EQ(stoppedAt, (std::vector<int>{25, 30, 35, 40, 45, 50, 55, 60}));
        progress::pumpMessages();
    }
}

std::vector<std::string> events;

LRESULT CALLBACK eventProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_APP + 1) events.push_back("posted");
    if (message == WM_TIMER) {
        KillTimer(window, wParam);
        events.push_back("timer");
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT CALLBACK noteActivation(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_ACTIVATE) events.push_back("activated");
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

// Under Wine a message box takes a tenth of a second and more to build
// before its own loop serves the host. Meanwhile the host's posted messages
// are served; timers (and input, which a test cannot make under Wine's null
// driver) wait for the box, whose loop sees them once it is up, as before.
TEST(PumpTest, WhileABoxIsBuiltPostedMessagesAreServedAndTimersWait) {
    const common::UniqueWindow owned = testing_support::messageWindow(L"ShredmoorBuildTest", eventProc);
    HWND window = owned.get();
    ASSERT_NE(window, nullptr);
    events.clear();
    HHOOK hook = SetWindowsHookExW(WH_CBT, noteActivation, nullptr, GetCurrentThreadId());
    ASSERT_NE(hook, nullptr);
    PostMessageW(window, WM_APP + 1, 0, 0);
    SetTimer(window, 1, USER_TIMER_MINIMUM, nullptr);
    Sleep(2 * USER_TIMER_MINIMUM);  // the timer is due before the box is made
    {
        const standin::MessageBoxAnswerer answerer({IDOK});
        const progress::ServedWhileBuilding served(common::preciseTickCount);
        MessageBoxW(nullptr, L"text", L"caption", MB_OK);
    }
    UnhookWindowsHookEx(hook);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), "posted");
    const auto activated = std::find(events.begin(), events.end(), "activated");
    ASSERT_NE(activated, events.end());
    const auto timer = std::find(events.begin(), events.end(), "timer");
    ASSERT_NE(timer, events.end());
    EXPECT_GT(timer, activated);
}

}  // namespace
