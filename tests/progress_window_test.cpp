// The real progress window under Wine: its layout, its owner handling, every
// way of pressing for a stop (twice), how often it is redrawn, and the record
// left after closing.
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "progress/reporter.h"
#include "progress/window.h"
#include "tests/support/fake_clock.h"

using progress::progressWindow;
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
        progress::closeProgressWindow();
        DestroyWindow(owner_);
        progress::pumpMessages();
    }
    HWND owner_ = nullptr;
};

TEST(ProgressLayoutTest, ScalesEveryNumberWithTheDpi) {
    struct Case {
        int dpi;
        int width, height;
        progress::ControlBox status, bar, cancel;
    } cases[] = {
        {96, 440, 110, {12, 12, 416, 20}, {12, 38, 416, 20}, {340, 72, 88, 26}},
        {144, 660, 165, {18, 18, 624, 30}, {18, 57, 624, 30}, {510, 108, 132, 39}},
        {120, 550, 138, {15, 15, 520, 25}, {15, 48, 520, 25}, {425, 90, 110, 33}},  // MulDiv rounds
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dpi);
        const progress::ProgressLayout layout = progress::progressLayout(c.dpi);
        EXPECT_EQ(layout.clientWidth, c.width);
        EXPECT_EQ(layout.clientHeight, c.height);
        const progress::ControlBox got[] = {layout.statusText, layout.bar, layout.cancelButton};
        const progress::ControlBox want[] = {c.status, c.bar, c.cancel};
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(got[i].left, want[i].left);
            EXPECT_EQ(got[i].top, want[i].top);
            EXPECT_EQ(got[i].width, want[i].width);
            EXPECT_EQ(got[i].height, want[i].height);
        }
    }
}

TEST_F(ProgressWindowTest, OpensLaidOutCentredOnItsDisabledOwner) {
    progress::openProgressWindow();
    HWND window = progressWindow.window.get();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(progressWindow.owner, owner_);
    EXPECT_EQ(GetWindow(window, GW_OWNER), owner_);
    EXPECT_FALSE(IsWindowEnabled(owner_));
    EXPECT_EQ(progressWindow.stopRequest, StopRequest::None);

    EXPECT_EQ(classOf(window), L"ShredmoorProgress");
    EXPECT_EQ(textOf(window), L"Shredmoor - erasing");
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
        {100, progressWindow.statusText, L"Static", L"", WS_CHILD | WS_VISIBLE | SS_PATHELLIPSIS, layout.statusText,
         true},
        {101, progressWindow.bar, L"msctls_progress32", L"", WS_CHILD | WS_VISIBLE, layout.bar, false},
        // Reached by Tab, and pressed by Enter.
        {IDCANCEL, nullptr, L"Button", L"Cancel", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON,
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
            EXPECT_EQ(font, progressWindow.font.get());
        }
    }
    ASSERT_NE(progressWindow.font.get(), nullptr);
    EXPECT_EQ(SendMessageW(progressWindow.bar, PBM_GETRANGE, FALSE, 0), 1000);
    EXPECT_EQ(SendMessageW(progressWindow.bar, PBM_GETRANGE, TRUE, 0), 0);
    EXPECT_EQ(GetFocus(), GetDlgItem(window, IDCANCEL));
    EXPECT_TRUE(IsWindowVisible(window));
}

TEST_F(ProgressWindowTest, CloseRestoresTheOwnerAndClearsTheRecord) {
    progress::openProgressWindow();
    HWND window = progressWindow.window.get();
    HWND status = progressWindow.statusText;
    HFONT font = progressWindow.font.get();
    ASSERT_NE(window, nullptr);
    PostMessageW(window, WM_CLOSE, 0, 0);
    progress::pumpMessages();
    ASSERT_EQ(progressWindow.stopRequest, StopRequest::AfterThisFile);

    progress::closeProgressWindow();
    EXPECT_FALSE(IsWindow(window));
    EXPECT_FALSE(IsWindow(status));
    EXPECT_EQ(GetObjectType(font), 0u) << "the font is deleted";
    EXPECT_TRUE(IsWindowEnabled(owner_));
    EXPECT_EQ(GetActiveWindow(), owner_);
    EXPECT_EQ(progressWindow.window.get(), nullptr);
    EXPECT_EQ(progressWindow.owner, nullptr);
    EXPECT_FALSE(progressWindow.reenableOwner);
    EXPECT_EQ(progressWindow.statusText, nullptr);
    EXPECT_EQ(progressWindow.bar, nullptr);
    EXPECT_EQ(progressWindow.font.get(), nullptr);
    EXPECT_EQ(progressWindow.stopRequest, StopRequest::None);

    // A second run after a stopped one starts without a stop request.
    progress::openProgressWindow();
    ASSERT_NE(progressWindow.window.get(), nullptr);
    EXPECT_EQ(progressWindow.stopRequest, StopRequest::None);
    progress::ProgressReporter reporter;
    reporter.useOwnWindow = true;
    EXPECT_FALSE(reporter.update(true));
}

// An owner that something else had disabled (a box of the host's still up)
// must not come back enabled under it.
TEST_F(ProgressWindowTest, OwnerGetsBackTheEnabledStateItHad) {
    for (bool enabledBefore : {true, false}) {
        SCOPED_TRACE(enabledBefore ? "enabled before" : "disabled before");
        EnableWindow(owner_, enabledBefore);
        progress::openProgressWindow();
        ASSERT_NE(progressWindow.window.get(), nullptr);
        EXPECT_EQ(progressWindow.owner, owner_);
        EXPECT_FALSE(IsWindowEnabled(owner_));
        progress::closeProgressWindow();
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
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        progress::openProgressWindow();
        HWND window = progressWindow.window.get();
        ASSERT_NE(window, nullptr);
        HWND button = GetDlgItem(window, IDCANCEL);
        ASSERT_EQ(GetFocus(), button);

        progress::ProgressReporter reporter;
        reporter.useOwnWindow = true;
        reporter.fileIndex = 1;
        reporter.fileCount = 3;
        reporter.sourceName = L"C:\\Data\\first.txt";
        reporter.totalBytes = 100;
        EXPECT_FALSE(reporter.update(true));
        EXPECT_EQ(textOf(progressWindow.statusText), L"File 1 of 3:  first.txt");

        // The press arrives through the reporter's pump, as during a run; the
        // engine is not told to stop, the window says what will happen.
        c.press(window);
        reporter.doneBytes = 50;
        EXPECT_FALSE(reporter.update(false));
        EXPECT_EQ(progressWindow.stopRequest, StopRequest::AfterThisFile);
        EXPECT_EQ(textOf(progressWindow.statusText), L"Stopping after this file...");
        EXPECT_EQ(textOf(button), L"Stop now");
        // No later file's line covers what the window said.
        reporter.fileIndex = 2;
        reporter.sourceName = L"C:\\Data\\second.txt";
        EXPECT_FALSE(reporter.update(true));
        reporter.drawLatest();
        EXPECT_EQ(textOf(progressWindow.statusText), L"Stopping after this file...");

        clock.advance(GetDoubleClickTime());
        c.press(window);
        reporter.doneBytes = 75;
        EXPECT_TRUE(reporter.update(false));
        EXPECT_EQ(progressWindow.stopRequest, StopRequest::Now);
        EXPECT_TRUE(IsWindow(window));
        EXPECT_TRUE(IsWindowVisible(window));
        EXPECT_FALSE(IsWindowEnabled(owner_));
        EXPECT_TRUE(reporter.update(true));
        progress::closeProgressWindow();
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
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        progress::openProgressWindow();
        HWND window = progressWindow.window.get();
        ASSERT_NE(window, nullptr);
        auto press = [window] { PostMessageW(window, WM_COMMAND, IDCANCEL, 0); };
        press();
        if (c.samePump) {
            clock.advance(c.after);
            press();
            progress::pumpMessages();
        } else {
            progress::pumpMessages();
            clock.advance(c.after);
            press();
            progress::pumpMessages();
        }
        EXPECT_EQ(progressWindow.stopRequest, c.expected);
        EXPECT_EQ(progressWindow.presses, c.expected == StopRequest::Now ? 2u : 1u);
        progress::closeProgressWindow();
    }
}

// Under Wine every bar move and status line is repainted at once, so the
// window is drawn at most every 50 ms, always with the newest value and file;
// drawLatest puts the final state up whatever the time.
TEST_F(ProgressWindowTest, RedrawsAtMostEvery50MsWithTheNewestValueAndFile) {
    testing_support::FakeClock clock;
    progress::openProgressWindow();
    ASSERT_NE(progressWindow.window.get(), nullptr);
    progress::ProgressReporter reporter;
    reporter.useOwnWindow = true;
    reporter.fileCount = 12;
    reporter.totalBytes = 4000;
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
        EXPECT_EQ(SendMessageW(progressWindow.bar, PBM_GETPOS, 0, 0), step.bar);
        EXPECT_EQ(textOf(progressWindow.statusText), line(step.statusFile));
    }
    reporter.drawLatest();
    EXPECT_EQ(SendMessageW(progressWindow.bar, PBM_GETPOS, 0, 0), 999);
    EXPECT_EQ(textOf(progressWindow.statusText), line(10));
}

TEST(ProgressWindowAloneTest, WithoutActiveWindowCentresOnTheWorkArea) {
    // No window of this thread is active when none exists.
    SetActiveWindow(nullptr);
    if (GetActiveWindow() != nullptr) GTEST_SKIP() << "a window of this thread is still active";
    progress::openProgressWindow();
    HWND window = progressWindow.window.get();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(progressWindow.owner, nullptr);
    EXPECT_EQ(GetWindow(window, GW_OWNER), nullptr);
    RECT work{}, outer{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    GetWindowRect(window, &outer);
    EXPECT_EQ(outer.left, work.left + (work.right - work.left - (outer.right - outer.left)) / 2);
    EXPECT_EQ(outer.top, work.top + (work.bottom - work.top - (outer.bottom - outer.top)) / 2);
    progress::closeProgressWindow();
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(progressWindow.window.get(), nullptr);
}

}  // namespace
