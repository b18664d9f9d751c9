// The real progress window under Wine: its layout, its owner handling, every
// way of pressing for a stop (twice), how often it is redrawn, and the record
// left after closing.
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "common/clock.h"
#include "common/texts.h"
#include "progress/reporter.h"
#include "progress/run.h"
#include "progress/window.h"
#include "tests/support/fake_clock.h"
#include "tools/standin/progress_window_view.h"

using progress::StopRequest;

namespace {

std::wstring classOf(HWND window) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return name;
}

std::wstring textOf(HWND window) {
    wchar_t text[256] = {};
    GetWindowTextW(window, text, 256);
    return text;
}

DWORD styleOf(HWND window) {
    return static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE));
}

int screenDpi() {
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return dpi;
}

void expectBox(HWND control, const progress::ControlBox& box) {
    RECT rect{};
    ASSERT_TRUE(GetWindowRect(control, &rect));
    MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&rect), 2);
    EXPECT_EQ(rect.left, box.left);
    EXPECT_EQ(rect.top, box.top);
    EXPECT_EQ(rect.right - rect.left, box.width);
    EXPECT_EQ(rect.bottom - rect.top, box.height);
}

// A reporter of a run under the window, at its first file.
progress::ProgressReporter windowReporter(progress::Run& run, std::size_t fileCount, std::uint64_t totalBytes,
                                          const wchar_t* source) {
    progress::ProgressReporter reporter(run);
    reporter.fileIndex = 1;
    reporter.fileCount = fileCount;
    reporter.sourceName = source;
    reporter.totalBytes = totalBytes;
    return reporter;
}

// A top-level window standing in for the host's main window, made active so
// the progress window takes it as owner.
class ProgressWindowTest : public testing::Test {
protected:
    void SetUp() override {
        owner_ = CreateWindowExW(0, L"STATIC", L"host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 50, 800,
                                 600, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(owner_, nullptr);
        SetForegroundWindow(owner_);
        SetActiveWindow(owner_);
        progress::pumpMessages();
        ASSERT_EQ(GetActiveWindow(), owner_);
    }
    void TearDown() override {
        DestroyWindow(owner_);
        progress::pumpMessages();
    }
    HWND owner_ = nullptr;
};

TEST(ProgressLayoutTest, ScalesEveryNumberWithTheDpi) {
    struct Case {
        int dpi;
        int width, height;
        progress::ControlBox status, bar, rate, cancel;
    } cases[] = {
        {96, 440, 136, {12, 12, 416, 20}, {12, 38, 416, 20}, {12, 64, 416, 20}, {340, 98, 88, 26}},
        {144, 660, 204, {18, 18, 624, 30}, {18, 57, 624, 30}, {18, 96, 624, 30}, {510, 147, 132, 39}},
        // MulDiv rounds halves away from zero.
        {120, 550, 170, {15, 15, 520, 25}, {15, 48, 520, 25}, {15, 80, 520, 25}, {425, 123, 110, 33}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dpi);
        const progress::ProgressLayout layout = progress::progressLayout(c.dpi);
        EXPECT_EQ(layout.clientWidth, c.width);
        EXPECT_EQ(layout.clientHeight, c.height);
        const progress::ControlBox got[] = {layout.statusText, layout.bar, layout.rateText, layout.cancelButton};
        const progress::ControlBox want[] = {c.status, c.bar, c.rate, c.cancel};
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(got[i].left, want[i].left);
            EXPECT_EQ(got[i].top, want[i].top);
            EXPECT_EQ(got[i].width, want[i].width);
            EXPECT_EQ(got[i].height, want[i].height);
        }
    }
}

// The rules of the layout, whatever the screen: every control inside the
// client area with a margin, none on another, the rows in their order, and
// the line under the bar as tall as the status line above it (one font).
TEST(ProgressLayoutTest, KeepsEveryControlInsideAndApartAtEveryDpi) {
    const auto overlaps = [](const progress::ControlBox& a, const progress::ControlBox& b) {
        return a.left < b.left + b.width && b.left < a.left + a.width && a.top < b.top + b.height &&
               b.top < a.top + a.height;
    };
    for (int dpi : {96, 120, 144, 168, 192, 240}) {
        SCOPED_TRACE(dpi);
        const progress::ProgressLayout layout = progress::progressLayout(dpi);
        const progress::ControlBox boxes[] = {layout.statusText, layout.bar, layout.rateText, layout.cancelButton};
        for (const progress::ControlBox& box : boxes) {
            EXPECT_GT(box.left, 0);
            EXPECT_GT(box.top, 0);
            EXPECT_LT(box.left + box.width, layout.clientWidth);
            EXPECT_LT(box.top + box.height, layout.clientHeight);
        }
        for (std::size_t i = 0; i < std::size(boxes); ++i) {
            for (std::size_t j = i + 1; j < std::size(boxes); ++j) {
                EXPECT_FALSE(overlaps(boxes[i], boxes[j])) << i << " and " << j;
                EXPECT_LT(boxes[i].top, boxes[j].top) << i << " above " << j;
            }
        }
        EXPECT_EQ(layout.rateText.height, layout.statusText.height);
        EXPECT_EQ(layout.rateText.left, layout.bar.left);
        EXPECT_EQ(layout.rateText.width, layout.bar.width);
    }
}

TEST_F(ProgressWindowTest, OpensLaidOutCentredOnItsDisabledOwner) {
    progress::Run run(common::preciseTickCount);
    run.openWindow();
    HWND window = run.window().handle();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(run.window().owner(), owner_);
    EXPECT_EQ(GetWindow(window, GW_OWNER), owner_);
    EXPECT_FALSE(IsWindowEnabled(owner_));
    EXPECT_EQ(run.stop().request(), StopRequest::None);

    EXPECT_EQ(classOf(window), L"ShredmoorProgress");
    // What the stand-ins look for, as a user would: the window and its status line.
    EXPECT_EQ(classOf(window), standin::progressWindowClass);
    EXPECT_EQ(GetDlgItem(window, standin::progressStatusId), run.window().statusText());
    EXPECT_EQ(textOf(window), common::texts::progressWindowTitle);
    // A popup with a caption and the system menu (Alt+F4, the close box).
    // The system adds WS_CLIPSIBLINGS to every window with a caption.
    EXPECT_EQ(styleOf(window) & ~WS_CLIPSIBLINGS, static_cast<DWORD>(WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE));
    EXPECT_TRUE(GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_DLGMODALFRAME);

    const int dpi = screenDpi();
    EXPECT_EQ(dpi, 96) << "Wine's null driver reports 96 dpi";
    const progress::ProgressLayout layout = progress::progressLayout(dpi);
    RECT client{};
    ASSERT_TRUE(GetClientRect(window, &client));
    EXPECT_EQ(client.right, layout.clientWidth);
    EXPECT_EQ(client.bottom, layout.clientHeight);

    RECT outer{}, ownerRect{};
    GetWindowRect(window, &outer);
    GetWindowRect(owner_, &ownerRect);
    EXPECT_EQ(outer.left, ownerRect.left + (ownerRect.right - ownerRect.left - (outer.right - outer.left)) / 2);
    EXPECT_EQ(outer.top, ownerRect.top + (ownerRect.bottom - ownerRect.top - (outer.bottom - outer.top)) / 2);

    struct Control {
        int id;
        HWND recorded;
        const wchar_t* className;
        const wchar_t* text;
        DWORD style;
        progress::ControlBox box;
        bool hasFont;
    } controls[] = {
        // A long file name is cut in its middle, not at its end.
        {100, run.window().statusText(), L"Static", L"", WS_CHILD | WS_VISIBLE | SS_PATHELLIPSIS, layout.statusText,
         true},
        {101, run.window().bar(), L"msctls_progress32", L"", WS_CHILD | WS_VISIBLE, layout.bar, false},
        // The rate and time left: cut at its end when the window is narrow.
        {102, run.window().rateText(), L"Static", L"", WS_CHILD | WS_VISIBLE | SS_ENDELLIPSIS, layout.rateText, true},
        // Reached by Tab, and pressed by Enter.
        {IDCANCEL, nullptr, L"Button", common::texts::cancelButtonText, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON,
         layout.cancelButton, true},
    };
    for (const Control& c : controls) {
        SCOPED_TRACE(c.id);
        HWND control = GetDlgItem(window, c.id);
        ASSERT_NE(control, nullptr);
        if (c.recorded != nullptr) {
            EXPECT_EQ(control, c.recorded);
        }
        EXPECT_EQ(_wcsicmp(classOf(control).c_str(), c.className), 0) << classOf(control);
        EXPECT_EQ(textOf(control), c.text);
        EXPECT_EQ(styleOf(control), c.style);
        EXPECT_EQ(GetWindowLongPtrW(control, GWL_EXSTYLE), 0);
        expectBox(control, c.box);
        const HFONT font = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
        if (c.hasFont) {
            EXPECT_EQ(font, run.window().font());
        }
    }
    ASSERT_NE(run.window().font(), nullptr);
    EXPECT_EQ(SendMessageW(run.window().bar(), PBM_GETRANGE, FALSE, 0), 1000);
    EXPECT_EQ(SendMessageW(run.window().bar(), PBM_GETRANGE, TRUE, 0), 0);
    EXPECT_EQ(GetFocus(), GetDlgItem(window, IDCANCEL));
    EXPECT_TRUE(IsWindowVisible(window));
}

TEST_F(ProgressWindowTest, CloseRestoresTheOwnerAndClearsTheRecord) {
    progress::Run run(common::preciseTickCount);
    run.openWindow();
    HWND window = run.window().handle();
    HWND status = run.window().statusText();
    HFONT font = run.window().font();
    ASSERT_NE(window, nullptr);
    PostMessageW(window, WM_CLOSE, 0, 0);
    (void)run.pump();
    ASSERT_EQ(run.stop().request(), StopRequest::AfterThisFile);

    run.closeWindow();
    EXPECT_FALSE(IsWindow(window));
    EXPECT_FALSE(IsWindow(status));
    EXPECT_EQ(GetObjectType(font), 0u) << "the font is deleted";
    EXPECT_TRUE(IsWindowEnabled(owner_));
    EXPECT_EQ(GetActiveWindow(), owner_);
    EXPECT_EQ(run.window().handle(), nullptr);
    EXPECT_EQ(run.window().owner(), nullptr);
    EXPECT_EQ(run.window().statusText(), nullptr);
    EXPECT_EQ(run.window().bar(), nullptr);
    EXPECT_EQ(run.window().rateText(), nullptr);
    EXPECT_EQ(run.window().font(), nullptr);
    EXPECT_EQ(run.stop().request(), StopRequest::None);
    EXPECT_EQ(run.stop().presses(), 0u);
    // Nothing of the owner is remembered: closing again leaves it as it is.
    EnableWindow(owner_, FALSE);
    run.closeWindow();
    EXPECT_FALSE(IsWindowEnabled(owner_));
    EnableWindow(owner_, TRUE);

    // A second run after a stopped one starts without a stop request.
    run.openWindow();
    ASSERT_NE(run.window().handle(), nullptr);
    EXPECT_EQ(run.stop().request(), StopRequest::None);
    progress::ProgressReporter reporter(run);
    EXPECT_FALSE(reporter.update(true));
}

// An owner that something else had disabled (a box of the host's still up)
// must not come back enabled under it.
TEST_F(ProgressWindowTest, OwnerGetsBackTheEnabledStateItHad) {
    progress::Run run(common::preciseTickCount);
    for (bool enabledBefore : {true, false}) {
        SCOPED_TRACE(enabledBefore ? "enabled before" : "disabled before");
        EnableWindow(owner_, enabledBefore);
        run.openWindow();
        ASSERT_NE(run.window().handle(), nullptr);
        EXPECT_EQ(run.window().owner(), owner_);
        EXPECT_FALSE(IsWindowEnabled(owner_));
        run.closeWindow();
        EXPECT_EQ(IsWindowEnabled(owner_) != FALSE, enabledBefore);
    }
    EnableWindow(owner_, TRUE);
}

TEST_F(ProgressWindowTest, FirstPressAsksToFinishTheFileAndTheSecondToStopNow) {
    struct Case {
        const char* name;
        void (*press)(HWND window);
    } cases[] = {
        {"Cancel clicked", [](HWND window) { SendMessageW(GetDlgItem(window, IDCANCEL), BM_CLICK, 0, 0); }},
        {"Escape pressed",
         [](HWND) { PostMessageW(GetFocus(), WM_KEYDOWN, VK_ESCAPE, 1); }},
        {"close box", [](HWND window) { PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0); }},
        {"WM_CLOSE", [](HWND window) { PostMessageW(window, WM_CLOSE, 0, 0); }},
        {"Alt+F4",
         [](HWND) { PostMessageW(GetFocus(), WM_SYSKEYDOWN, VK_F4, (KF_ALTDOWN << 16) | 1); }},
    };
    testing_support::FakeClock clock;
    progress::Run run(testing_support::FakeClock::read);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run.openWindow();
        HWND window = run.window().handle();
        ASSERT_NE(window, nullptr);
        HWND button = GetDlgItem(window, IDCANCEL);
        ASSERT_EQ(GetFocus(), button);

        progress::ProgressReporter reporter = windowReporter(run, 3, 100, L"C:\\Data\\first.txt");
        EXPECT_FALSE(reporter.update(true));
        EXPECT_EQ(textOf(run.window().statusText()), L"File 1 of 3:  first.txt");

        // The press arrives through the reporter's pump, as during a run (it
        // pumps every pumpIntervalMs); the engine is not told to stop, the
        // window says what will happen.
        c.press(window);
        clock.advance(progress::pumpIntervalMs);
        reporter.doneBytes = 50;
        EXPECT_FALSE(reporter.update(false));
        EXPECT_EQ(run.stop().request(), StopRequest::AfterThisFile);
        EXPECT_EQ(textOf(run.window().statusText()), common::texts::stoppingStatusText);
        EXPECT_EQ(textOf(button), common::texts::stopNowButtonText);
        // No later file's line covers what the window said.
        reporter.fileIndex = 2;
        reporter.sourceName = L"C:\\Data\\second.txt";
        EXPECT_FALSE(reporter.update(true));
        reporter.drawLatest();
        EXPECT_EQ(textOf(run.window().statusText()), common::texts::stoppingStatusText);

        clock.advance(GetDoubleClickTime());
        c.press(window);
        reporter.doneBytes = 75;
        EXPECT_TRUE(reporter.update(false));
        EXPECT_EQ(run.stop().request(), StopRequest::Now);
        EXPECT_TRUE(IsWindow(window));
        EXPECT_TRUE(IsWindowVisible(window));
        EXPECT_FALSE(IsWindowEnabled(owner_));
        EXPECT_TRUE(reporter.update(true));
        run.closeWindow();
    }
}

// A double-click, or two clicks handled in one round of the pump, is one
// press: the second stage needs a press after the first one took effect (a
// later round) and at least the double-click time after it.
TEST_F(ProgressWindowTest, ADoubleClickIsOnePress) {
    const UINT doubleClick = GetDoubleClickTime();
    struct Case {
        const char* what;
        bool samePump;             // the second press is queued with the first
        UINT after;                // ms between the two presses
        StopRequest expected;
    } cases[] = {
        {"two clicks handled in one round, long apart", true, 2 * doubleClick, StopRequest::AfterThisFile},
        {"a later round within the double-click time", false, doubleClick - 1, StopRequest::AfterThisFile},
        {"a later round after the double-click time", false, doubleClick, StopRequest::Now},
    };
    testing_support::FakeClock clock;
    progress::Run run(testing_support::FakeClock::read);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        run.openWindow();
        HWND window = run.window().handle();
        ASSERT_NE(window, nullptr);
        auto press = [window] { PostMessageW(window, WM_COMMAND, IDCANCEL, 0); };
        press();
        if (c.samePump) {
            clock.advance(c.after);
            press();
            (void)run.pump();
        } else {
            (void)run.pump();
            clock.advance(c.after);
            press();
            (void)run.pump();
        }
        EXPECT_EQ(run.stop().request(), c.expected);
        EXPECT_EQ(run.stop().presses(), c.expected == StopRequest::Now ? 2u : 1u);
        run.closeWindow();
    }
}

// Under Wine every bar move and status line is repainted at once, so the
// window is drawn at most every 50 ms, always with the newest value and file;
// a wait draws what was passed on meanwhile, and drawLatest puts the final
// state up whatever the time.
TEST_F(ProgressWindowTest, RedrawsAtMostEvery50MsWithTheNewestValueAndFile) {
    testing_support::FakeClock clock;
    progress::Run run(testing_support::FakeClock::read);
    run.openWindow();
    ASSERT_NE(run.window().handle(), nullptr);
    progress::ProgressReporter reporter = windowReporter(run, 12, 4000, L"");
    const auto line = [](int file) {
        return L"File " + std::to_wstring(file) + L" of 12:  f" + std::to_wstring(file) + L".txt";
    };
    struct Step {
        std::uint64_t atMs;
        bool force;  // a new file, numbered below
        int file;
        std::uint64_t done;
        int bar;  // what the window shows afterwards
        int statusFile;
    } steps[] = {
        {0, true, 7, 1000, 250, 7},     // the first update draws
        {10, false, 7, 2000, 250, 7},   // too soon
        {20, true, 8, 2100, 250, 7},    // too soon, also for the name
        {49, false, 8, 2200, 250, 7},
        {50, false, 8, 2300, 575, 8},   // the newest value and name
        {60, true, 9, 2400, 575, 8},
        {70, true, 10, 2500, 575, 8},
        {100, false, 10, 2500, 575, 8},  // unchanged: not even passed on yet
        {170, false, 10, 2500, 625, 10},  // passed on by time, and drawn
        {180, false, 10, 3999, 625, 10},
    };
    const std::uint64_t start = clock.now();
    for (const Step& step : steps) {
        SCOPED_TRACE(step.atMs);
        clock.advance(start + step.atMs - clock.now());
        if (step.force) {
            reporter.fileIndex = static_cast<std::size_t>(step.file);
            reporter.sourceName = L"C:\\Data\\f" + std::to_wstring(step.file) + L".txt";
        }
        reporter.doneBytes = step.done;
        EXPECT_FALSE(reporter.update(step.force));
        EXPECT_EQ(SendMessageW(run.window().bar(), PBM_GETPOS, 0, 0), step.bar);
        EXPECT_EQ(textOf(run.window().statusText()), line(step.statusFile));
    }
    // A wait for a blocking call right after a pass too soon to be drawn
    // (a file's last block, then its final flush) draws it in time.
    run.window().refreshWhileWaiting(start + 219);
    EXPECT_EQ(SendMessageW(run.window().bar(), PBM_GETPOS, 0, 0), 625);
    run.window().refreshWhileWaiting(start + 220);
    EXPECT_EQ(SendMessageW(run.window().bar(), PBM_GETPOS, 0, 0), 999);
    reporter.doneBytes = 4000;
    (void)reporter.update(false);
    reporter.drawLatest();
    EXPECT_EQ(SendMessageW(run.window().bar(), PBM_GETPOS, 0, 0), 1000);
    EXPECT_EQ(textOf(run.window().statusText()), line(10));
}

// The line under the bar through the run's clock: the bytes the bar follows,
// moved as a drive takes them (every update 100 ms apart, as a run passes
// its progress on), and what the line says at chosen times.
TEST_F(ProgressWindowTest, TheLineUnderTheBarTellsTheRateAndTheTimeLeft) {
    struct Move {
        std::uint64_t fromMs, untilMs, everyMs, bytes;  // bytes every everyMs after fromMs, until untilMs
    };
    struct Check {
        std::uint64_t atMs;
        const wchar_t* line;
    };
    struct Case {
        const char* what;
        std::uint64_t totalBytes;
        std::vector<Move> moves;
        std::uint64_t pressAtMs;  // a press of Cancel; 0 = none
        std::vector<Check> checks;
    } cases[] = {
        {"the first seconds", 1000000000, {{0, 60000, 100, 2000000}}, 0,
         {{100, L""}, {1900, L""}, {2000, L"20.0 MB/s, about 50 s left"}}},
        {"a steady rate", 4200000000, {{0, 60000, 100, 2000000}}, 0,
         {{10000, L"20.0 MB/s, about 3 min left"}, {30000, L"20.0 MB/s, about 3 min left"}}},
        // Flushed a block at a time: long strides, but no stall and no jumps.
        {"a card taking a block every half second", 64 * 1048576, {{0, 60000, 500, 1048576}}, 0,
         {{2500, L"2.1 MB/s, about 30 s left"},
          {10000, L"2.1 MB/s, about 25 s left"},
          {10500, L"2.1 MB/s, about 25 s left"},
          {20000, L"2.1 MB/s, about 15 s left"}}},
        {"a rate that drops to a slow drive", 2020000000, {{0, 5000, 100, 10000000}, {5000, 60000, 100, 200000}}, 0,
         {{5000, L"100 MB/s, about 20 s left"},
          {8000, L"33.4 MB/s, about 50 s left"},
          {40000, L"2.0 MB/s, about 12 min left"}}},
        // Never a rate of 0 nor a time that grows while nothing moves.
        {"a stall", 1010000000, {{0, 5000, 100, 2000000}, {12000, 60000, 100, 2000000}}, 0,
         {{6500, L"20.0 MB/s, about 50 s left"},
          {7000, common::texts::waitingForDriveText},
          {11500, common::texts::waitingForDriveText},
          {12500, L"2.0 MB/s, about 8 min left"},
          {13000, L"3.3 MB/s, about 4 min left"},
          {30000, L"19.9 MB/s, about 30 s left"}}},
        {"the last seconds", 100000000, {{0, 5000, 100, 2000000}}, 0,
         {{4500, L"20.0 MB/s, about 1 s left"},
          {5000, L"20.0 MB/s"},
          {6500, L"20.0 MB/s"},
          {7000, common::texts::waitingForDriveText}}},
        // The files the run will not reach are in the total: no time left.
        {"a press of Cancel", 1000000000, {{0, 60000, 100, 2000000}}, 3000,
         {{2500, L"20.0 MB/s, about 50 s left"}, {3500, L"20.0 MB/s"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing_support::FakeClock clock;
        progress::Run run(testing_support::FakeClock::read);
        run.openWindow();
        ASSERT_NE(run.window().handle(), nullptr);
        progress::ProgressReporter reporter = windowReporter(run, 1, c.totalBytes, L"C:\\Data\\disk.img");
        EXPECT_FALSE(reporter.update(true));
        std::size_t checked = 0;
        for (std::uint64_t ms = 100; checked < c.checks.size(); ms += 100) {
            clock.advance(100);
            for (const Move& move : c.moves) {
                if (ms > move.fromMs && ms <= move.untilMs && (ms - move.fromMs) % move.everyMs == 0) {
                    reporter.doneBytes += move.bytes;
                }
            }
            if (ms == c.pressAtMs) PostMessageW(run.window().handle(), WM_COMMAND, IDCANCEL, 0);
            (void)reporter.update(false);
            if (c.checks[checked].atMs == ms) {
                EXPECT_EQ(textOf(run.window().rateText()), c.checks[checked].line) << "at " << ms << " ms";
                ++checked;
            }
        }
        run.closeWindow();
    }
}

// The line tells the rate of the files' phase alone; a run held by a call
// that takes long is seen as waiting, with no update to draw it.
TEST_F(ProgressWindowTest, TheLineUnderTheBarBelongsToTheFilesPhase) {
    testing_support::FakeClock clock;
    progress::Run run(testing_support::FakeClock::read);
    run.openWindow();
    ASSERT_NE(run.window().handle(), nullptr);
    run.window().showPhase(common::texts::countingStatusText);
    EXPECT_EQ(textOf(run.window().rateText()), L"");
    run.window().refreshWhileWaiting(clock.now() + 10000);
    EXPECT_EQ(textOf(run.window().rateText()), L"") << "no rate while counting";

    progress::ProgressReporter reporter = windowReporter(run, 2, 100000000, L"C:\\Data\\a.bin");
    EXPECT_FALSE(reporter.update(true));
    for (int step = 0; step < 25; ++step) {
        clock.advance(100);
        reporter.doneBytes += 1000000;
        (void)reporter.update(false);
    }
    EXPECT_EQ(textOf(run.window().rateText()), L"10.0 MB/s, about 8 s left");

    // A flush that holds the run: only the wait's own refreshes come.
    clock.advance(1500);
    run.window().refreshWhileWaiting(clock.now());
    EXPECT_EQ(textOf(run.window().rateText()), L"10.0 MB/s, about 8 s left");
    clock.advance(500);
    run.window().refreshWhileWaiting(clock.now());
    EXPECT_EQ(textOf(run.window().rateText()), common::texts::waitingForDriveText);

    run.window().showPhase(common::texts::removingFoldersStatusText);
    EXPECT_EQ(textOf(run.window().statusText()), common::texts::removingFoldersStatusText);
    EXPECT_EQ(textOf(run.window().rateText()), L"");
    clock.advance(1000);
    run.window().refreshWhileWaiting(clock.now());
    EXPECT_EQ(textOf(run.window().rateText()), L"") << "no rate while folders are removed";
}

TEST(ProgressWindowAloneTest, WithoutActiveWindowCentresOnTheWorkArea) {
    // No window of this thread is active when none exists.
    SetActiveWindow(nullptr);
    if (GetActiveWindow() != nullptr) GTEST_SKIP() << "a window of this thread is still active";
    progress::Run run(common::preciseTickCount);
    run.openWindow();
    HWND window = run.window().handle();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(run.window().owner(), nullptr);
    EXPECT_EQ(GetWindow(window, GW_OWNER), nullptr);
    RECT work{}, outer{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    GetWindowRect(window, &outer);
    EXPECT_EQ(outer.left, work.left + (work.right - work.left - (outer.right - outer.left)) / 2);
    EXPECT_EQ(outer.top, work.top + (work.bottom - work.top - (outer.bottom - outer.top)) / 2);
    run.closeWindow();
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(run.window().handle(), nullptr);
}

}  // namespace
