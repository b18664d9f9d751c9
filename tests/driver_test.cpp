// Whole runs on real files: what the user is asked and told, what is gone
// from the disk afterwards, and above all what stays exactly as it was.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <stdexcept>

#include "batch/driver.h"
#include "common/system_text.h"
#include "common/texts.h"
#include "engine/handles.h"
#include "engine/overwrite.h"
#include "engine/seam.h"
#include "progress/reporter.h"
#include "tests/engine_fakes.h"
#include "tests/support/failing_allocations.h"
#include "tests/support/fake_clock.h"
#include "tests/support/message_window.h"
#include "tests/support/temp_folder.h"
#include "tests/support/unix_links.h"
#include "tools/standin/message_boxes.h"
#include "tools/standin/progress_window_view.h"

using batch::EraseRequest;
using batch::MovedItem;
using standin::MessageBoxAnswerer;
using testing_support::exists;
using testing_support::failAllocationsFrom;
using testing_support::patternBytes;
using testing_support::readFile;
using testing_support::TempFolder;
using testing_support::writeFile;

namespace {

const std::wstring question = L" forever. The operation cannot be reverted. Please confirm.\n";

// A file as a Move into the panel hands it over: its local path and its
// name below the panel root.
MovedItem moved(const TempFolder& temp, const std::wstring& relative) {
    return MovedItem{temp / relative, L"\\" + relative};
}

// f1.bin to f4.bin in the folder (relative, "" or ending with a backslash),
// each of size bytes of its own pattern, moved in that order.
EraseRequest numberedFiles(const TempFolder& temp, const std::wstring& folder, std::size_t size) {
    EraseRequest request;
    for (int i = 1; i <= 4; ++i) {
        const std::wstring name = folder + L"f" + std::to_wstring(i) + L".bin";
        writeFile(temp / name, patternBytes(size, static_cast<std::uint8_t>(i)));
        request.items.push_back(moved(temp, name));
    }
    return request;
}

// Holds a file open without sharing, as another program would.
struct FileInUse {
    explicit FileInUse(const std::wstring& path)
        : handle(CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr)) {}
    ~FileInUse() { CloseHandle(handle); }
    HANDLE handle;
};

// Points one environment variable elsewhere for the test's duration.
struct EnvironmentOverride {
    EnvironmentOverride(const wchar_t* name, const std::wstring& value) : name(name) {
        wchar_t buffer[1024] = {};
        const DWORD length = GetEnvironmentVariableW(name, buffer, 1024);
        hadValue = length > 0 && length < 1024;
        if (hadValue) saved.assign(buffer, length);
        SetEnvironmentVariableW(name, value.c_str());
    }
    ~EnvironmentOverride() { SetEnvironmentVariableW(name, hadValue ? saved.c_str() : nullptr); }
    const wchar_t* name;
    std::wstring saved;
    bool hadValue = false;
};

// Runs the request answering Yes to the question; returns the summary box.
standin::SeenMessageBox runConfirmed(const EraseRequest& request) {
    MessageBoxAnswerer answerer({IDYES});
    EXPECT_TRUE(batch::runEraseBatch(request));
    EXPECT_EQ(answerer.seen().size(), 2u) << "the question and the summary";
    return answerer.seen().size() == 2 ? answerer.seen()[1] : standin::SeenMessageBox{};
}

void expectNoWindowLeft() {
    EXPECT_EQ(standin::progressWindowOf(), nullptr);
    EXPECT_FALSE(batch::eraseSession.underWay());
}

std::wstring textOf(HWND window) {
    wchar_t text[256] = {};
    GetWindowTextW(window, text, 256);
    return text;
}

// The random source of the run's erase blocks, pressing Cancel in the
// progress window when chosen blocks are drawn (numbered from 1 over the
// whole run; the few bytes of the random names do not count). The
// reporter's pump right after that block delivers the press.
struct PressCancelAtBlocks {
    static inline std::vector<int> pressAt;  // one entry per press
    static inline int blocks = 0;
    static inline std::vector<std::wstring> shownAtBlock;  // "status | button" as each block began
    // Each block takes the double-click time by this clock, so that two
    // presses at two blocks are two presses, not one double-click.
    testing_support::FakeClock clock;
    static inline testing_support::FakeClock* runClock = nullptr;

    explicit PressCancelAtBlocks(std::vector<int> presses) {
        pressAt = std::move(presses);
        blocks = 0;
        shownAtBlock.clear();
        runClock = &clock;
        engine::seam::calls.randomSource = &source;
    }
    ~PressCancelAtBlocks() {
        engine::seam::restoreDefaults();
        runClock = nullptr;
    }

    static NTSTATUS WINAPI source(BCRYPT_ALG_HANDLE algorithm, PUCHAR buffer, ULONG size, ULONG flags) {
        HWND window = standin::progressWindowOf();
        if (size >= 64 && window != nullptr) {
            ++blocks;
            runClock->advance(GetDoubleClickTime());
            shownAtBlock.push_back(textOf(GetDlgItem(window, standin::progressStatusId)) + L" | " +
                                   textOf(GetDlgItem(window, IDCANCEL)));
            for (int at : pressAt) {
                if (at == blocks) PostMessageW(window, WM_COMMAND, IDCANCEL, 0);
            }
            // Only which blocks are written counts here; real random bytes
            // would cost seconds in the 32-bit suite's emulated machine.
            std::fill(buffer, buffer + size, static_cast<UCHAR>(0xA5));
            return 0;
        }
        return BCryptGenRandom(algorithm, buffer, size, flags);
    }
};

// Every position the progress bar is set to during a run.
struct BarWatcher {
    std::vector<WPARAM> positions;
    testing_support::SentMessageWatch watch{[this](const CWPSTRUCT& message) {
        if (message.message == PBM_SETPOS && message.hwnd != nullptr &&
            GetDlgCtrlID(message.hwnd) == standin::progressBarId &&
            GetParent(message.hwnd) == standin::progressWindowOf()) {
            positions.push_back(message.wParam);
        }
    }};
};

// Presses Cancel once, as soon as the status line shows the given text, or
// (atFolderRename) while the first folder is being renamed; the press
// reaches the window at the run's next pump.
struct PressCancelAt {
    static inline std::wstring statusText;
    static inline bool atFolderRename = false;
    static inline bool pressed = false;
    static inline DWORD hostThread = 0;

    PressCancelAt(std::wstring status, bool folderRename) {
        hostThread = GetCurrentThreadId();
        statusText = std::move(status);
        atFolderRename = folderRename;
        pressed = false;
        engine::seam::calls.changeItem = &change;
    }
    ~PressCancelAt() { engine::seam::restoreDefaults(); }

    static void press() {
        if (pressed) return;
        pressed = true;
        // Also from the helper thread, where a folder is renamed.
        PostMessageW(standin::progressWindowOf(hostThread), WM_COMMAND, IDCANCEL, 0);
    }
    static BOOL WINAPI change(HANDLE item, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID record, DWORD size) {
        FILE_ATTRIBUTE_TAG_INFO tag{};
        if (atFolderRename && kind == FileRenameInfo &&
            GetFileInformationByHandleEx(item, FileAttributeTagInfo, &tag, sizeof(tag)) &&
            (tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            press();
        }
        return SetFileInformationByHandle(item, kind, record, size);
    }

    testing_support::SentMessageWatch watch{[](const CWPSTRUCT& message) {
        if (message.message == WM_SETTEXT && message.hwnd != nullptr &&
            GetDlgCtrlID(message.hwnd) == standin::progressStatusId &&
            GetParent(message.hwnd) == standin::progressWindowOf() &&
            reinterpret_cast<const wchar_t*>(message.lParam) == statusText) {
            press();
        }
    }};
};

// A visible top-level window standing in for the host's main window, active
// so that the boxes and the progress window take it as their owner.
struct HostWindow {
    HostWindow() {
        window = CreateWindowExW(0, L"STATIC", L"host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 50, 800, 600,
                                 nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        SetForegroundWindow(window);
        SetActiveWindow(window);
        progress::pumpMessages();
    }
    ~HostWindow() { DestroyWindow(window); }
    HWND window = nullptr;
};

}  // namespace

TEST(RunEraseBatchTest, AllFilesAlreadyGoneShowsOnlyTheError) {
    TempFolder temp;
    EraseRequest request;
    request.items = {moved(temp, L"a.txt"), moved(temp, L"b.txt")};
    request.folders = {L"\\sub"};
    testing_support::makeFolders(temp / L"sub");

    MessageBoxAnswerer answerer;
    EXPECT_TRUE(batch::runEraseBatch(request));
    ASSERT_EQ(answerer.seen().size(), 1u);
    EXPECT_EQ(answerer.seen()[0].text, common::texts::movedFilesGoneText);
    EXPECT_EQ(answerer.seen()[0].caption, common::texts::messageCaption);
    EXPECT_EQ(answerer.seen()[0].style, static_cast<UINT>(MB_OK | MB_ICONERROR));
    EXPECT_TRUE(exists(temp / L"sub")) << "no folder phase without a run";
}

TEST(RunEraseBatchTest, MissingFileAmongOthersIsCountedAskedAndListed) {
    TempFolder temp;
    writeFile(temp / L"a.txt", patternBytes(5000, 1));
    writeFile(temp / L"c.txt", patternBytes(0));
    EraseRequest request;
    request.items = {moved(temp, L"a.txt"), moved(temp, L"b.txt"), moved(temp, L"c.txt")};

    MessageBoxAnswerer answerer({IDYES});
    EXPECT_TRUE(batch::runEraseBatch(request));
    ASSERT_EQ(answerer.seen().size(), 2u);
    EXPECT_EQ(answerer.seen()[0].text, L"You are about to erase 3 files" + question +
                                           L"\n\u2022 a.txt\n\u2022 b.txt\n\u2022 c.txt");
    EXPECT_EQ(answerer.seen()[0].style, static_cast<UINT>(MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2));
    EXPECT_EQ(answerer.seen()[1].text, L"Securely erased: 2 files.\n\nNot erased: 1 file:\n\u2022 " +
                                           (temp / L"b.txt") + L" \u2014 " +
                                           common::systemErrorText(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(answerer.seen()[1].style, static_cast<UINT>(MB_OK | MB_ICONWARNING));
    EXPECT_TRUE(testing_support::listFolder(temp.path()).empty());
    expectNoWindowLeft();
}

TEST(RunEraseBatchTest, AnsweringNoChangesNothing) {
    TempFolder temp;
    writeFile(temp / L"d\\a.txt", patternBytes(3000, 1));
    writeFile(temp / L"d\\e\\b.txt", patternBytes(70000, 2));
    testing_support::makeFolders(temp / L"d\\empty");
    EraseRequest request;
    request.items = {moved(temp, L"d\\a.txt"), moved(temp, L"d\\e\\b.txt")};
    request.folders = {L"\\d", L"\\d\\e", L"\\d\\empty"};

    MessageBoxAnswerer answerer({IDNO});
    EXPECT_FALSE(batch::runEraseBatch(request));
    ASSERT_EQ(answerer.seen().size(), 1u);
    EXPECT_EQ(answerer.seen()[0].text, L"You are about to erase 2 files in 3 folders" + question + L"\n\u2022 d");
    EXPECT_EQ(readFile(temp / L"d\\a.txt"), patternBytes(3000, 1));
    EXPECT_EQ(readFile(temp / L"d\\e\\b.txt"), patternBytes(70000, 2));
    EXPECT_TRUE(exists(temp / L"d\\empty"));
}

TEST(RunEraseBatchTest, FoldersWithoutFilesAreAskedAboutAndRemoved) {
    TempFolder temp;
    testing_support::makeFolders(temp / L"empty");
    EraseRequest request;
    request.folders = {L"\\empty"};
    request.baseFolder = temp.path();

    MessageBoxAnswerer answerer({IDYES});
    EXPECT_TRUE(batch::runEraseBatch(request));
    ASSERT_EQ(answerer.seen().size(), 2u);
    EXPECT_EQ(answerer.seen()[0].text, L"You are about to erase 0 files in 1 folder" + question + L"\n\u2022 empty");
    EXPECT_EQ(answerer.seen()[1].text, L"Securely erased: 0 files and 1 folder.");
    EXPECT_EQ(answerer.seen()[1].style, static_cast<UINT>(MB_OK | MB_ICONINFORMATION));
    EXPECT_FALSE(exists(temp / L"empty"));
}

// The first press lets the file being written finish completely, so it is
// erased; a second press stops it at the next block, and a file stopped so
// holds data still and is listed first. No later file is touched either way.
TEST(RunEraseBatchTest, FirstCancelFinishesTheFileAndASecondStopsItAtOnce) {
    constexpr std::size_t size = 3 * 1048576;  // three blocks each
    const std::wstring stopped =
        L" \u2014 stopped by Cancel before it was fully overwritten; deleted, but part of its data may remain on the "
        L"disk";
    struct Case {
        const char* what;
        std::vector<int> pressAt;
        int inUse;   // file held open by another program; 0: none
        int blocks;  // blocks written in the whole run
        std::wstring summary;  // <dir> stands for the folder
        UINT icon;
        std::vector<std::wstring> left;
    } cases[] = {
        {"one press during the second file's first block", {4}, 0, 6,
         L"Securely erased: 2 files.\n\nCancelled: 2 files were left untouched.", MB_ICONINFORMATION,
         {L"f3.bin", L"f4.bin"}},
        {"one press during the first file's last block", {3}, 0, 3,
         L"Securely erased: 1 file.\n\nCancelled: 3 files were left untouched.", MB_ICONINFORMATION,
         {L"f2.bin", L"f3.bin", L"f4.bin"}},
        {"a second press in the same file", {4, 5}, 0, 5,
         L"Securely erased: 1 file.\n\nCancelled: 2 files were left untouched.\n\nNot erased: 1 file:\n\u2022 "
         L"<dir>f2.bin" + stopped,
         MB_ICONWARNING, {L"f3.bin", L"f4.bin"}},
        {"the stopped file comes before an earlier failure", {1, 2}, 1, 2,
         L"Securely erased: 0 files.\n\nCancelled: 2 files were left untouched.\n\nNot erased: 2 files:\n\u2022 "
         L"<dir>f2.bin" + stopped + L"\n\u2022 <dir>f1.bin \u2014 file is in use by another program",
         MB_ICONWARNING, {L"f1.bin", L"f3.bin", L"f4.bin"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder temp;
        EraseRequest request = numberedFiles(temp, L"d\\", size);
        request.folders = {L"\\d"};
        std::unique_ptr<FileInUse> holder;
        if (c.inUse != 0) holder = std::make_unique<FileInUse>(temp / (L"d\\f" + std::to_wstring(c.inUse) + L".bin"));

        PressCancelAtBlocks presses(c.pressAt);
        const standin::SeenMessageBox summary = runConfirmed(request);
        holder.reset();
        std::wstring expected = c.summary;
        for (std::size_t at; (at = expected.find(L"<dir>")) != std::wstring::npos;) {
            expected.replace(at, 5, temp / L"d\\");
        }
        EXPECT_EQ(summary.text, expected);
        EXPECT_EQ(summary.style, MB_OK | c.icon);
        EXPECT_EQ(PressCancelAtBlocks::blocks, c.blocks);
        if (c.pressAt.size() == 1 && c.blocks > c.pressAt[0]) {
            // Written after the first press: the window said what would happen.
            EXPECT_EQ(PressCancelAtBlocks::shownAtBlock.back(), common::texts::stoppingStatusText + std::wstring(L" | ") +
                                                                    common::texts::stopNowButtonText);
        }
        EXPECT_EQ(testing_support::listFolder(temp / L"d"), c.left);
        for (const std::wstring& name : c.left) {
            SCOPED_TRACE(testing::PrintToString(name));
            EXPECT_TRUE(readFile(temp / (L"d\\" + name)) ==
                        patternBytes(size, static_cast<std::uint8_t>(name[1] - L'0')));
        }
        expectNoWindowLeft();
    }
}

// A failure nobody expected in the middle of a run (memory running out, or
// anything thrown) closes the window, gives the host's window back, and tells
// how far the run got; the files not reached stay as they were.
TEST(RunEraseBatchTest, UnexpectedFailureIsToldAndTheRestLeftUntouched) {
    struct Case {
        const char* what;
        void (*fail)();
        std::wstring firstLine;
    } cases[] = {
        {"memory ran out", [] { throw std::bad_alloc(); }, common::texts::outOfMemoryStop},
        {"something else thrown", [] { throw std::runtime_error("surprise"); }, common::texts::unexpectedErrorStop},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder temp;
        const EraseRequest request = numberedFiles(temp, L"", 3000);
        HostWindow host;
        ASSERT_NE(host.window, nullptr);
        FileInUse inUse(temp / L"f1.bin");
        // The clock is first read after f2 is gone by the update that
        // announces f3, between two files.
        testing_support::FakeClock clock;
        clock.onReading = [&] {
            if (!exists(temp / L"f2.bin")) c.fail();
        };
        bool windowGone = false;
        MessageBoxAnswerer answerer({IDYES});
        answerer.onShown = [&](const standin::SeenMessageBox&) { windowGone = standin::progressWindowOf() == nullptr; };

        EXPECT_TRUE(batch::runEraseBatch(request));
        ASSERT_EQ(answerer.seen().size(), 2u);
        EXPECT_EQ(answerer.seen()[1].text, c.firstLine +
                                               L"\n\nSecurely erased: 1 file.\n\nNot erased: 1 file.\n\nThe files it "
                                               L"had not reached were left untouched.");
        EXPECT_EQ(answerer.seen()[1].style, static_cast<UINT>(MB_OK | MB_ICONERROR));
        EXPECT_EQ(answerer.seen()[1].owner, host.window);
        EXPECT_TRUE(windowGone);
        EXPECT_TRUE(IsWindowEnabled(host.window));
        EXPECT_EQ(testing_support::listFolder(temp.path()),
                  (std::vector<std::wstring>{L"f1.bin", L"f3.bin", L"f4.bin"}));
        for (int i : {3, 4}) {
            EXPECT_TRUE(readFile(temp / (L"f" + std::to_wstring(i) + L".bin")) ==
                        patternBytes(3000, static_cast<std::uint8_t>(i)));
        }
        expectNoWindowLeft();
    }
}

// Memory that runs out for real, where each route first copies a path: both
// tell it, and the host gets a defined answer.
TEST(RunEraseBatchTest, MemoryRunningOutInEitherRouteIsToldWithADefinedResult) {
    const std::wstring longPath = L"C:\\" + std::wstring(40000, L'x');
    const std::wstring told =
        L"Shredmoor stopped because it ran out of memory.\n\nSecurely erased: 0 files.\n\nThe files it had not "
        L"reached were left untouched.";
    EraseRequest request;
    request.items = {MovedItem{longPath, L"\\x"}};
    MessageBoxAnswerer answerer;
    // Only a path longer than this is ever copied in one piece so large, so
    // the failure lands where a run first copies such a path.
    failAllocationsFrom = 64 * 1024;
    const bool batchResult = batch::runEraseBatch(request);
    const engine::FileEraseResult singleResult = batch::eraseSinglePut(longPath, L"\\x");
    failAllocationsFrom = 0;

    EXPECT_TRUE(batchResult);
    EXPECT_EQ(singleResult, engine::FileEraseResult::WriteFailed);
    ASSERT_EQ(answerer.seen().size(), 2u);
    for (const standin::SeenMessageBox& box : answerer.seen()) {
        EXPECT_EQ(box.text, told);
        EXPECT_EQ(box.style, static_cast<UINT>(MB_OK | MB_ICONERROR));
    }
    expectNoWindowLeft();
}

// From the first box of a run to the end of its summary no second run can
// start: whoever calls in meanwhile is turned away without a box and without
// touching anything.
TEST(RunEraseBatchTest, NoSecondRunStartsWhileOneIsUnderWay) {
    TempFolder temp;
    writeFile(temp / L"a.txt", patternBytes(3000, 1));
    writeFile(temp / L"other.txt", patternBytes(3000, 2));
    EraseRequest request;
    request.items = {moved(temp, L"a.txt")};
    EraseRequest other;
    other.items = {moved(temp, L"other.txt")};

    struct Seen {
        bool underWay;
        bool nestedBatch;
        engine::FileEraseResult nestedSingle;
    };
    std::vector<Seen> seen;
    MessageBoxAnswerer answerer({IDYES, IDOK, IDYES});
    answerer.onShown = [&](const standin::SeenMessageBox&) {
        const bool nestedBatch = batch::runEraseBatch(other);
        const engine::FileEraseResult nestedSingle = batch::eraseSinglePut(temp / L"other.txt", L"\\other.txt");
        seen.push_back({batch::eraseSession.underWay(), nestedBatch, nestedSingle});
    };

    EXPECT_TRUE(batch::runEraseBatch(request));
    writeFile(temp / L"a.txt", patternBytes(3000, 1));
    EXPECT_EQ(batch::eraseSinglePut(temp / L"a.txt", L"\\a.txt"), engine::FileEraseResult::Erased);

    ASSERT_EQ(answerer.seen().size(), 3u) << "question and summary of the batch, question of the single file";
    ASSERT_EQ(seen.size(), 3u);
    for (const Seen& box : seen) {
        EXPECT_TRUE(box.underWay);
        EXPECT_FALSE(box.nestedBatch);
        EXPECT_EQ(box.nestedSingle, engine::FileEraseResult::Aborted);
    }
    EXPECT_EQ(testing_support::listFolder(temp.path()), std::vector<std::wstring>{L"other.txt"});
    EXPECT_EQ(readFile(temp / L"other.txt"), patternBytes(3000, 2));
    expectNoWindowLeft();
}

TEST(RunEraseBatchTest, RemovesEmptiedFoldersDeepestFirstAndKeepsTheRest) {
    TempFolder temp;
    writeFile(temp / L"holder\\f.txt", patternBytes(100, 1));
    writeFile(temp / L"busy\\x.txt", patternBytes(100, 2));
    writeFile(temp / L"keep\\h.txt", patternBytes(100, 3));
    SetFileAttributesW((temp / L"keep\\h.txt").c_str(), FILE_ATTRIBUTE_HIDDEN);
    testing_support::makeFolders(temp / L"deep\\a\\b\\c");
    testing_support::makeFolders(temp / L"ro");
    SetFileAttributesW((temp / L"ro").c_str(), FILE_ATTRIBUTE_READONLY);
    testing_support::makeFolders(temp / L"hid");
    SetFileAttributesW((temp / L"hid").c_str(), FILE_ATTRIBUTE_HIDDEN);
    testing_support::makeFolders(temp / L"twice");

    EraseRequest request;
    // The base folder comes from the first item.
    request.items = {moved(temp, L"holder\\f.txt"), moved(temp, L"busy\\x.txt")};
    // Parents before children, as a Move hands them over.
    request.folders = {L"\\deep", L"\\deep\\a", L"\\deep\\a\\b", L"\\deep\\a\\b\\c", L"\\ro",   L"\\hid",
                       L"\\keep", L"\\twice",   L"\\holder",     L"\\busy",          L"\\twice", L"\\gone"};

    standin::SeenMessageBox summary;
    {
        FileInUse inUse(temp / L"busy\\x.txt");
        ASSERT_NE(inUse.handle, INVALID_HANDLE_VALUE);
        summary = runConfirmed(request);
    }
    EXPECT_EQ(summary.text, L"Securely erased: 1 file and 8 folders.\n\nNot erased: 1 file:\n\u2022 " +
                                (temp / L"busy\\x.txt") + L" \u2014 file is in use by another program");
    EXPECT_EQ(summary.style, static_cast<UINT>(MB_OK | MB_ICONWARNING));
    EXPECT_EQ(testing_support::listFolder(temp.path()), (std::vector<std::wstring>{L"busy", L"keep"}));
    EXPECT_EQ(readFile(temp / L"busy\\x.txt"), patternBytes(100, 2));
    EXPECT_EQ(readFile(temp / L"keep\\h.txt"), patternBytes(100, 3));
}

// The phases without files of their own keep the host's messages flowing and
// listen to Cancel: a press while the files are counted ends the run before
// anything is touched; a press while folders are removed stops after the
// folder being removed, and the folders not reached stay.
TEST(RunEraseBatchTest, APressWhileCountingOrRemovingFoldersStopsThatPhase) {
    struct Case {
        const char* what;
        std::wstring pressAtStatus;
        bool pressAtFolderRename;
        std::wstring summary;
        std::vector<std::wstring> left;
        int filesLeft;
    } cases[] = {
        {"while counting", common::texts::countingStatusText, false,
         L"Securely erased: 0 files.\n\nCancelled: 4 files were left untouched.",
         {L"d", L"e1", L"e2", L"e3"}, 4},
        {"while removing folders", L"", true, L"Securely erased: 4 files and 1 folder.", {L"d", L"e2", L"e3"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder temp;
        EraseRequest request = numberedFiles(temp, L"d\\", 3000);
        for (const wchar_t* name : {L"e1", L"e2", L"e3"}) testing_support::makeFolders(temp / name);
        // Removed longest first: e1, e2, e3, then d once its files are gone.
        request.folders = {L"\\d", L"\\e1", L"\\e2", L"\\e3"};
        // Every reading of the clock is a tenth of a second later, so every
        // beat of the phase pumps.
        const testing_support::FakeClock clock(progress::passIntervalMs);
        PressCancelAt pressing(c.pressAtStatus, c.pressAtFolderRename);
        const standin::SeenMessageBox summary = runConfirmed(request);
        EXPECT_TRUE(PressCancelAt::pressed);
        EXPECT_EQ(summary.text, c.summary);
        EXPECT_EQ(testing_support::listFolder(temp.path()), c.left);
        for (int i = 1; i <= c.filesLeft; ++i) {
            EXPECT_TRUE(readFile(temp / (L"d\\f" + std::to_wstring(i) + L".bin")) ==
                        patternBytes(3000, static_cast<std::uint8_t>(i)));
        }
        expectNoWindowLeft();
    }
}

// Listed twice (the host handed it over twice, or under two names), a file is
// erased once and counted once; its second listing is not reported as gone.
TEST(RunEraseBatchTest, AFileListedTwiceIsErasedAndCountedOnce) {
    TempFolder temp;
    std::optional<testing_support::UnixLink> via;
    if (testing_support::canMakeUnixLinks()) {
        testing_support::makeFolders(temp / L"d");
        via.emplace(temp / L"via", temp / L"d");
    }
    struct Case {
        const char* name;
        std::wstring second;
        bool captured;
    } cases[] = {
        {"the same path twice", temp / L"d\\a.txt", true},
        {"in other letter case", temp / L"D\\A.TXT", false},
        {"in long form", L"\\\\?\\" + (temp / L"d\\a.txt"), false},
        {"through a linked folder", temp / L"via\\a.txt", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!via && c.second.find(L"\\via\\") != std::wstring::npos) continue;
        writeFile(temp / L"d\\a.txt", patternBytes(5000, 1));
        writeFile(temp / L"d\\b.txt", patternBytes(5000, 2));
        engine::FoldersMet met;
        const auto item = [&](const std::wstring& path) {
            return c.captured ? batch::capturedItem(path, L"\\a.txt", met) : MovedItem{path, L"\\a.txt"};
        };
        EraseRequest request;
        request.items = {item(temp / L"d\\a.txt"), item(c.second), moved(temp, L"d\\b.txt")};

        MessageBoxAnswerer answerer({IDYES});
        EXPECT_TRUE(batch::runEraseBatch(request));
        ASSERT_EQ(answerer.seen().size(), 2u);
        EXPECT_EQ(answerer.seen()[0].text.rfind(L"You are about to erase 3 files forever.", 0), 0u)
            << "the question counts what was handed over";
        EXPECT_EQ(answerer.seen()[1].text, L"Securely erased: 2 files.");
        EXPECT_TRUE(testing_support::listFolder(temp / L"d").empty());
    }
}

// Both names of a hard-linked file chosen: each is a name of its own, refused
// and listed; the same name reached again through a linked folder is that
// name once more and not listed twice.
TEST(RunEraseBatchTest, EachChosenNameOfAHardLinkedFileIsListed) {
    TempFolder temp;
    writeFile(temp / L"d\\a.txt", patternBytes(4000, 1));
    ASSERT_TRUE(CreateHardLinkW((temp / L"d\\b.txt").c_str(), (temp / L"d\\a.txt").c_str(), nullptr));
    std::optional<testing_support::UnixLink> via;
    if (testing_support::canMakeUnixLinks()) via.emplace(temp / L"via", temp / L"d");
    engine::FoldersMet met;
    EraseRequest request;
    request.items = {batch::capturedItem(temp / L"d\\a.txt", L"\\d\\a.txt", met),
                     batch::capturedItem(temp / L"d\\b.txt", L"\\d\\b.txt", met)};
    if (via) request.items.push_back(batch::capturedItem(temp / L"via\\a.txt", L"\\via\\a.txt", met));

    MessageBoxAnswerer answerer({IDYES});
    EXPECT_TRUE(batch::runEraseBatch(request));
    ASSERT_EQ(answerer.seen().size(), 2u);
    EXPECT_EQ(answerer.seen()[0].text.rfind(L"You are about to erase " + std::to_wstring(request.items.size()) +
                                                L" files forever.", 0),
              0u);
    const std::wstring reason = L" \u2014 file has other hard links; not wiped";
    EXPECT_EQ(answerer.seen()[1].text, L"Securely erased: 0 files.\n\nNot erased: 2 files:\n\u2022 " +
                                           (temp / L"d\\a.txt") + reason + L"\n\u2022 " + (temp / L"d\\b.txt") + reason);
    EXPECT_EQ(readFile(temp / L"d\\a.txt"), patternBytes(4000, 1));
    EXPECT_EQ(testing_support::listFolder(temp / L"d"), (std::vector<std::wstring>{L"a.txt", L"b.txt"}));
}

// The bar's total is what the run writes: for a sparse file its allocated
// ranges, not its size. Sparse files are faked (Wine marks none); the holes
// of the file are real.
TEST(RunEraseBatchTest, TheBarCountsOnlyWhatIsWrittenOfASparseFile) {
    constexpr std::uint64_t MiB = 1048576;
    TempFolder temp;
    engine_fakes::SeamGuard guard;
    const std::wstring path = temp / L"disk.img";
    testing_support::writeWithHoles(path, 8 * MiB, {{0, 4096}, {4 * MiB, 4096}});
    engine_fakes::fakeItem(path, FILE_ATTRIBUTE_SPARSE_FILE | FILE_ATTRIBUTE_ARCHIVE);
    engine_fakes::fakeAllocatedRanges({{0, 4096}, {4 * MiB, 4 * MiB + 4096}});
    EraseRequest request;
    request.items = {moved(temp, L"disk.img")};

    BarWatcher bar;
    // Every update may redraw: the window draws at most every drawIntervalMs.
    const testing_support::FakeClock clock(progress::drawIntervalMs);
    const standin::SeenMessageBox summary = runConfirmed(request);
    EXPECT_EQ(summary.text, L"Securely erased: 1 file.\n\n1 file was compressed, encrypted or sparse. Old copies of "
                            L"their data may remain elsewhere on the disk.");
    std::uint64_t written = 0;
    for (const ULONG size : engine_fakes::dataRequests()) written += size;
    EXPECT_LT(written, MiB) << "the allocated ranges and the slack after them, not the 8 MiB";
    // Half of what is written after the first range: a total of the file's
    // size would show 0.5 per mille there.
    EXPECT_NE(std::find(bar.positions.begin(), bar.positions.end(), 500u), bar.positions.end());
    ASSERT_FALSE(bar.positions.empty());
    EXPECT_EQ(bar.positions.back(), 1000u);
    EXPECT_FALSE(exists(path));
}

// A small file costs its whole cluster (its slack is written too), so the
// total counts that: the bar moves a quarter per file of four, rather than
// standing full after the first while the rest are still to come.
TEST(RunEraseBatchTest, TheBarCountsTheSlackOfSmallFiles) {
    TempFolder temp;
    const EraseRequest request = numberedFiles(temp, L"", 100);
    BarWatcher bar;
    const testing_support::FakeClock clock(progress::drawIntervalMs);
    const standin::SeenMessageBox summary = runConfirmed(request);
    EXPECT_EQ(summary.text, L"Securely erased: 4 files.");
    // A total of the sizes alone (400 bytes) would stand full once the first
    // file's slack is written.
    EXPECT_TRUE(std::is_sorted(bar.positions.begin(), bar.positions.end()));
    for (WPARAM quarter : {250u, 500u, 750u, 1000u}) {
        EXPECT_NE(std::find(bar.positions.begin(), bar.positions.end(), quarter), bar.positions.end()) << quarter;
    }
}

// The folder phase decides on each folder itself: a link goes as a link
// (whatever its target holds; here the stand-in for a junction holds a file,
// so its removal is asked for and refused), every other folder only when it
// is empty, and one it cannot tell stays. The tags come through the seam.
TEST(RunEraseBatchTest, TheFolderPhaseRemovesLinksAsLinksAndFoldersOnlyWhenEmpty) {
    TempFolder temp;
    engine_fakes::SeamGuard guard;
    constexpr DWORD reparseFolder = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
    struct Case {
        const wchar_t* name;
        bool holdsAFile;
        DWORD attributes;
        DWORD tag;
        DWORD tagError;
        bool removalTried;
    } cases[] = {
        {L"plain-empty", false, FILE_ATTRIBUTE_DIRECTORY, 0, 0, true},
        {L"plain-full", true, FILE_ATTRIBUTE_DIRECTORY, 0, 0, false},
        {L"junction-full", true, reparseFolder, static_cast<DWORD>(IO_REPARSE_TAG_MOUNT_POINT), 0, true},
        {L"cloud-empty", false, reparseFolder, static_cast<DWORD>(IO_REPARSE_TAG_CLOUD_3), 0, true},
        {L"cloud-full", true, reparseFolder, static_cast<DWORD>(IO_REPARSE_TAG_CLOUD_3), 0, false},
        {L"untold-empty", false, reparseFolder, 0, ERROR_ACCESS_DENIED, false},
    };
    EraseRequest request;
    request.baseFolder = temp.path();
    std::set<std::uint64_t> tried;
    std::map<std::uint64_t, const wchar_t*> names;
    for (const Case& c : cases) {
        testing_support::makeFolders(temp / c.name);
        if (c.holdsAFile) writeFile(temp / c.name + L"\\kept.txt", patternBytes(100, 1));
        if (c.attributes != FILE_ATTRIBUTE_DIRECTORY) engine_fakes::fakeItem(temp / c.name, c.attributes, c.tag, c.tagError);
        request.folders.push_back(L"\\" + std::wstring(c.name));
        const std::uint64_t index = engine_fakes::indexOfPath(temp / c.name);
        names[index] = c.name;
        if (c.removalTried) tried.insert(index);
    }

    EXPECT_EQ(runConfirmed(request).text, L"Securely erased: 0 files and 2 folders.");
    // In whichever form the system takes: POSIX semantics or the older one.
    std::set<std::uint64_t> removalsAsked;
    for (const engine_fakes::Change& change : engine_fakes::changeLog.changes) {
        if (change.kind == FileDispositionInfo || change.kind == engine_fakes::fileDispositionInfoEx) {
            removalsAsked.insert(change.itemIndex);
        }
    }
    EXPECT_EQ(removalsAsked, tried);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.name)));
        EXPECT_EQ(exists(temp / c.name), !c.removalTried || c.holdsAFile);
        if (c.holdsAFile) {
            EXPECT_EQ(readFile(temp / c.name + L"\\kept.txt"), patternBytes(100, 1));
        }
    }
}

TEST(RunEraseBatchTest, PanelNameNotMatchingTheLocalPathRemovesNoFolder) {
    TempFolder temp;
    writeFile(temp / L"m\\a.txt", patternBytes(100, 1));
    testing_support::makeFolders(temp / L"m\\empty");
    EraseRequest request;
    request.items = {MovedItem{temp / L"m\\a.txt", L"\\renamed.txt"}};
    request.folders = {L"\\m", L"\\m\\empty"};

    EXPECT_EQ(runConfirmed(request).text, L"Securely erased: 1 file.");
    EXPECT_FALSE(exists(temp / L"m\\a.txt"));
    EXPECT_TRUE(exists(temp / L"m\\empty"));
}

// A folder's rename that waits for the file system (ext4 commits its
// journal every few seconds, and a rename then waits a fifth of a second)
// while the host's thread goes on serving its messages: the folder phase
// checks and removes each folder on the run's helper thread.
struct SlowFolderRename {
    static inline std::atomic<bool> handled{false};
    static inline bool tried = false;
    static inline bool servedDuringRename = false;
    static inline HWND window = nullptr;
    common::UniqueWindow owned = testing_support::messageWindow(L"ShredmoorSlowRename", &proc);

    SlowFolderRename() {
        handled = false;
        tried = false;
        servedDuringRename = false;
        window = owned.get();
        engine::seam::calls.changeItem = &change;
    }
    ~SlowFolderRename() { engine::seam::restoreDefaults(); }

    static LRESULT CALLBACK proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_APP + 5) handled = true;
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
    static BOOL WINAPI change(HANDLE item, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID record, DWORD size) {
        FILE_ATTRIBUTE_TAG_INFO tag{};
        if (!tried && kind == FileRenameInfo &&
            GetFileInformationByHandleEx(item, FileAttributeTagInfo, &tag, sizeof(tag)) &&
            (tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            tried = true;
            PostMessageW(window, WM_APP + 5, 0, 0);
            // Seconds at the most: on the host's own thread nobody serves it.
            for (int waited = 0; waited < 3000 && !handled; waited += 5) Sleep(5);
            servedDuringRename = handled;
        }
        return SetFileInformationByHandle(item, kind, record, size);
    }
};

TEST(RunEraseBatchTest, TheHostIsServedWhileAFolderWaitsForTheFileSystem) {
    TempFolder temp;
    EraseRequest request = numberedFiles(temp, L"d\\", 100);
    request.folders = {L"\\d"};
    const SlowFolderRename slow;
    const standin::SeenMessageBox summary = runConfirmed(request);
    EXPECT_TRUE(SlowFolderRename::tried);
    EXPECT_TRUE(SlowFolderRename::servedDuringRename);
    EXPECT_EQ(summary.text, L"Securely erased: 4 files and 1 folder.");
    EXPECT_FALSE(exists(temp / L"d"));
    expectNoWindowLeft();
}

TEST(RunEraseBatchTest, EmptyProtectedFolderIsNeverRemoved) {
    TempFolder temp;
    // The real Windows folder is no place for a test's folders; a Program
    // Files folder pointed at the test's own folder is protected the same way.
    EnvironmentOverride programFiles(L"ProgramFiles", temp / L"pf");
    for (const std::wstring& base : {temp.path(), L"\\\\?\\" + temp.path()}) {
        SCOPED_TRACE(testing::PrintToString(base));
        testing_support::makeFolders(temp / L"pf\\empty");
        testing_support::makeFolders(temp / L"other");
        EraseRequest request;
        request.folders = {L"\\pf\\empty", L"\\other"};
        request.baseFolder = base;

        EXPECT_EQ(runConfirmed(request).text, L"Securely erased: 0 files and 1 folder.");
        EXPECT_TRUE(exists(temp / L"pf\\empty"));
        EXPECT_FALSE(exists(temp / L"other"));
    }
}

// The run holds each file's folder without delete sharing while it erases
// there; by the time the summary is open, other programs may rename or
// remove the last one again, in both routes.
TEST(RunEraseBatchTest, NoFolderIsHeldWhileTheSummaryIsOpen) {
    TempFolder temp;
    struct Case {
        const char* route;
        bool single;
    } cases[] = {{"batch", false}, {"single Put", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.route);
        const std::wstring path = temp / L"d\\f.bin";
        writeFile(path, patternBytes(5000, 1));
        // In use, so that the single route shows a summary too.
        FileInUse holder(path);
        MessageBoxAnswerer answerer({IDYES});
        DWORD openError = ERROR_SUCCESS;
        answerer.onShown = [&](const standin::SeenMessageBox&) {
            if (answerer.seen().size() != 2) return;
            const common::UniqueFile folder(CreateFileW((temp / L"d").c_str(), DELETE, engine::shareAll, nullptr,
                                                        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
            openError = folder ? ERROR_SUCCESS : GetLastError();
        };
        if (c.single) {
            EXPECT_EQ(batch::eraseSinglePut(path, L"\\d\\f.bin"), engine::FileEraseResult::WriteFailed);
        } else {
            EraseRequest request;
            request.items = {moved(temp, L"d\\f.bin")};
            EXPECT_TRUE(batch::runEraseBatch(request));
        }
        ASSERT_EQ(answerer.seen().size(), 2u) << "the question and the summary";
        EXPECT_EQ(openError, static_cast<DWORD>(ERROR_SUCCESS));
    }
}

// The host shows a single file's progress and counts it as moved; the one
// thing it cannot tell is that older copies of a compressed, encrypted or
// sparse file may remain, so a summary says that, and only that, after such
// a file was erased.
TEST(EraseSinglePutTest, AnErasedCompressedFileIsToldItsOldCopiesMayRemain) {
    TempFolder temp;
    engine_fakes::SeamGuard guard;
    struct Case {
        DWORD attributes;
        bool told;
    } cases[] = {{FILE_ATTRIBUTE_COMPRESSED, true}, {FILE_ATTRIBUTE_ARCHIVE, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes);
        const std::wstring path = temp / L"packed.bin";
        writeFile(path, patternBytes(5000, 3));
        engine_fakes::fakeItem(path, c.attributes);
        MessageBoxAnswerer answerer({IDYES, IDOK});

        EXPECT_EQ(batch::eraseSinglePut(path, L"\\packed.bin"), engine::FileEraseResult::Erased);
        EXPECT_FALSE(exists(path));
        ASSERT_EQ(answerer.seen().size(), c.told ? 2u : 1u);
        if (c.told) {
            EXPECT_EQ(answerer.seen()[1].text,
                      L"Securely erased: 1 file.\n\n1 file was compressed, encrypted or sparse. Old copies of their "
                      L"data may remain elsewhere on the disk.");
            EXPECT_EQ(answerer.seen()[1].style, static_cast<UINT>(MB_OK | MB_ICONINFORMATION));
        }
        engine_fakes::itemLog.items.clear();
    }
}

TEST(EraseSinglePutTest, AnswerDecidesAndOnlyAFailureIsReported) {
    TempFolder temp;
    struct Case {
        const char* what;
        int answer;
        bool inUse;
        bool replacedWhileAsked;
        engine::FileEraseResult result;
        bool fileStays;
        std::wstring reason;  // listed in a summary; empty: no summary
    } cases[] = {
        {"answered No", IDNO, false, false, engine::FileEraseResult::Aborted, true, L""},
        {"erased", IDYES, false, false, engine::FileEraseResult::Erased, false, L""},
        {"in use", IDYES, true, false, engine::FileEraseResult::WriteFailed, true, common::texts::inUseReason},
        {"replaced while asked", IDYES, false, true, engine::FileEraseResult::WriteFailed, true,
         common::texts::replacedReason},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::wstring path = temp / L"single.txt";
        writeFile(path, patternBytes(5000, 7));
        std::unique_ptr<FileInUse> holder;
        if (c.inUse) holder = std::make_unique<FileInUse>(path);

        MessageBoxAnswerer answerer({c.answer});
        answerer.onShown = [&](const standin::SeenMessageBox&) {
            if (!c.replacedWhileAsked || answerer.seen().size() != 1) return;
            writeFile(temp / L"other.txt", patternBytes(5000, 8));
            MoveFileExW((temp / L"other.txt").c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
        };
        EXPECT_EQ(batch::eraseSinglePut(path, L"\\single.txt"), c.result);
        holder.reset();
        ASSERT_EQ(answerer.seen().size(), c.reason.empty() ? 1u : 2u);
        EXPECT_EQ(answerer.seen()[0].text, L"You are about to erase 1 file" + question + L"\n\u2022 single.txt");
        if (!c.reason.empty()) {
            EXPECT_EQ(answerer.seen()[1].text,
                      L"Securely erased: 0 files.\n\nNot erased: 1 file:\n\u2022 " + path + L" \u2014 " + c.reason);
            EXPECT_EQ(answerer.seen()[1].style, static_cast<UINT>(MB_OK | MB_ICONWARNING));
        }
        if (c.fileStays) {
            EXPECT_EQ(readFile(path), patternBytes(5000, c.replacedWhileAsked ? 8 : 7));
        } else {
            EXPECT_TRUE(testing_support::listFolder(temp.path()).empty());
        }
        testing_support::removeTree(path);
    }
}
