// ShredmoorGo end to end on this thread: a fake main window answers the panel
// query, real files are erased, real message boxes are answered, and the
// progress window's status lines show which file was erased when.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "batch/driver.h"
#include "batch/session.h"
#include "common/host_interface.h"
#include "common/texts.h"
#include "plugin/capture.h"
#include "progress/reporter.h"
#include "script/host_query.h"
#include "script/script_entry.h"
#include "tests/support/aliased_trees.h"
#include "tests/support/failing_allocations.h"
#include "tests/support/fake_clock.h"
#include "tests/support/message_window.h"
#include "tests/support/posted_messages.h"
#include "tests/support/temp_folder.h"
#include "tests/support/unix_links.h"
#include "tools/standin/fake_commander.h"
#include "tools/standin/message_boxes.h"
#include "tools/standin/progress_window_view.h"

using standin::FakeCommander;
using standin::MessageBoxAnswerer;
using testing_support::TempFolder;

namespace {

const bool childServed = (standin::serveFakeCommanderIfAsked(), true);

constexpr WPARAM reread = 540;

// Watches the progress window of a run from inside it: records every status
// line as it is set and, at a chosen file, presses Cancel or makes a second
// ShredmoorGo call from a posted message, which the run's own pump delivers.
class RunWatcher {
public:
    RunWatcher() {
        calls_.onHandled = [this] {
            innerResults.push_back(ShredmoorGo());
            innerWhileProgressShown.push_back(standin::progressWindowOf() != nullptr);
        };
    }
    RunWatcher(const RunWatcher&) = delete;
    RunWatcher& operator=(const RunWatcher&) = delete;

    // Has ShredmoorGo called from a posted message, as a script started
    // again would be, at the next message loop or pump that runs.
    void callAgainSoon() const { calls_.post(); }

    int cancelAtFile = 0;
    int callAgainAtFile = 0;
    // Called when a status line is first "Counting files...".
    std::function<void()> whileCounting;
    std::vector<std::wstring> statusLines;
    std::vector<std::int32_t> innerResults;
    std::vector<bool> innerWhileProgressShown;

private:
    void statusShown(const std::wstring& line) {
        statusLines.push_back(line);
        if (line == common::texts::countingStatusText && whileCounting) std::exchange(whileCounting, nullptr)();
        const auto isFile = [&](int file) {
            return file > 0 && line.starts_with(L"File " + std::to_wstring(file) + L" of ");
        };
        // Both are posted: the pump that follows the status line delivers them.
        if (isFile(cancelAtFile)) PostMessageW(standin::progressWindowOf(), WM_COMMAND, IDCANCEL, 0);
        if (isFile(callAgainAtFile)) callAgainSoon();
    }

    testing_support::SentMessageWatch watch_{[this](const CWPSTRUCT& sent) {
        if (sent.message == WM_SETTEXT && sent.hwnd != nullptr && GetDlgCtrlID(sent.hwnd) == standin::progressStatusId &&
            GetParent(sent.hwnd) == standin::progressWindowOf()) {
            statusShown(reinterpret_cast<const wchar_t*>(sent.lParam));
        }
    }};
    testing_support::PostedMessages calls_{false};
};

std::wstring confirmation(const std::wstring& counts, const std::vector<std::wstring>& names) {
    std::wstring text = L"You are about to erase " + counts +
                        L" forever. The operation cannot be reverted. Please confirm.\n";
    for (const std::wstring& name : names) text += L"\n\u2022 " + name;
    return text;
}

}  // namespace

class ScriptEntryTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(childServed);
        ASSERT_NE(host.window(), nullptr);
        host.answers.replies["SP"] = standin::textReply(temp.path());
    }

    void TearDown() override { EXPECT_FALSE(batch::eraseSession.underWay()); }

    void write(const std::wstring& name, std::uint8_t seed) {
        testing_support::writeFile(temp / name, testing_support::patternBytes(3000, seed));
    }

    void selectOnly(const std::vector<std::wstring>& lines) {
        std::vector<int> all;
        for (int i = 0; i < static_cast<int>(lines.size()); ++i) all.push_back(i);
        host.setPanel(standin::LeftPanel, lines, all);
    }

    // dir\x.txt, dir\sub\y.txt and a.txt (seeds 1 to 3), with [dir] and a.txt selected.
    void selectFolderAndFile() {
        write(L"dir\\x.txt", 1);
        write(L"dir\\sub\\y.txt", 2);
        write(L"a.txt", 3);
        selectOnly({L"[dir]", L"a.txt"});
    }

    TempFolder temp;
    FakeCommander host;
    // A second passes at every reading, so every update draws its status line.
    testing_support::FakeClock clock{1000};
};

TEST_F(ScriptEntryTest, CursorFileConfirmedIsErasedAndThePanelReread) {
    write(L"a.txt", 1);
    write(L"keep.txt", 2);
    host.setPanel(standin::LeftPanel, {L"..", L"a.txt", L"keep.txt"});
    host.answers.replies["SN"] = standin::textReply(L"a.txt");
    RunWatcher watcher;
    MessageBoxAnswerer boxes({IDYES});

    EXPECT_EQ(ShredmoorGo(), 0);

    EXPECT_EQ(testing_support::listFolder(temp.path()), std::vector<std::wstring>{L"keep.txt"});
    EXPECT_EQ(testing_support::readFile(temp / L"keep.txt"), testing_support::patternBytes(3000, 2));
    EXPECT_EQ(host.log.commands, std::vector<WPARAM>{reread});
    EXPECT_EQ(host.log.requests, (std::vector<std::string>{"SP", "SN"}));
    EXPECT_EQ(watcher.statusLines, (std::vector<std::wstring>{common::texts::countingStatusText, L"File 1 of 1:  a.txt"}));
    ASSERT_EQ(boxes.seen().size(), 2u);
    EXPECT_EQ(boxes.seen()[0].text, confirmation(L"1 file", {L"a.txt"}));
    EXPECT_EQ(boxes.seen()[0].owner, host.window());
    EXPECT_EQ(boxes.seen()[1].text, L"Securely erased: 1 file.");
}

TEST_F(ScriptEntryTest, SelectedFolderAndFilesAreErasedInSelectionOrder) {
    write(L"dir\\one.txt", 1);
    testing_support::makeFolders(temp / L"dir\\empty");
    write(L"b.txt", 2);
    write(L"a.txt", 3);
    write(L"not-selected.txt", 4);
    host.setPanel(standin::LeftPanel, {L"..", L"[dir]\t<DIR>", L"b.txt\t3000", L"a.txt\t3000", L"not-selected.txt"},
                  {1, 2, 3});
    RunWatcher watcher;
    MessageBoxAnswerer boxes({IDYES});

    EXPECT_EQ(ShredmoorGo(), 0);

    // The listing "takes" seconds by the test's clock, so its window says so
    // before the question; the run counts, erases and removes the folders.
    EXPECT_EQ(watcher.statusLines,
              (std::vector<std::wstring>{common::texts::countingStatusText, common::texts::countingStatusText,
                                         L"File 1 of 3:  one.txt", L"File 2 of 3:  b.txt", L"File 3 of 3:  a.txt",
                                         common::texts::removingFoldersStatusText}));
    ASSERT_EQ(boxes.seen().size(), 2u);
    EXPECT_EQ(boxes.seen()[0].text, confirmation(L"3 files in 2 folders", {L"dir", L"b.txt", L"a.txt"}));
    EXPECT_EQ(boxes.seen()[1].text, L"Securely erased: 3 files and 2 folders.");
    EXPECT_EQ(testing_support::listFolder(temp.path()), std::vector<std::wstring>{L"not-selected.txt"});
    EXPECT_EQ(testing_support::readFile(temp / L"not-selected.txt"), testing_support::patternBytes(3000, 4));
    EXPECT_EQ(host.log.commands, std::vector<WPARAM>{reread});
}

// The panel's folder reached through another drive letter or a linked parent
// folder: files that really lie in the Windows or Program Files folder are
// refused and left exactly as they were (the selected folder too); ordinary
// ones are erased.
TEST_F(ScriptEntryTest, SelectionsThroughAliasesAreJudgedByWhereTheFilesReallyAre) {
    if (!testing_support::canMakeUnixLinks()) GTEST_SKIP() << "needs Wine's unix links to make aliases";
    testing_support::AliasedTrees trees(temp.path());
    ASSERT_TRUE(trees.made());
    for (const testing_support::AliasedTrees::Way& way : trees.ways()) {
        SCOPED_TRACE(way.name);
        testing_support::AliasedTrees::build(way.realPath);
        host.answers.replies["SP"] = standin::textReply(way.aliasPath);
        selectOnly({L"a.txt\t3000", L"[sub]\t<DIR>"});
        MessageBoxAnswerer boxes({IDYES});

        EXPECT_EQ(ShredmoorGo(), 0);

        ASSERT_EQ(boxes.seen().size(), 2u);
        EXPECT_EQ(boxes.seen()[0].text, confirmation(L"2 files in 1 folder", {L"sub", L"a.txt"}));
        if (way.isProtected) {
            EXPECT_EQ(boxes.seen()[1].text, testing_support::AliasedTrees::protectedSummary(way.aliasPath));
            EXPECT_TRUE(testing_support::AliasedTrees::intact(way.realPath));
        } else {
            EXPECT_EQ(boxes.seen()[1].text, L"Securely erased: 2 files and 1 folder.");
            EXPECT_EQ(testing_support::listFolder(way.realPath), std::vector<std::wstring>{L"empty"});
        }
    }
}

// What the script entry read is captured when it reads it: a file put in
// the place of a selected one, or of one inside a selected folder, while the
// question is open is left as it is and reported.
TEST_F(ScriptEntryTest, FilesReplacedBeforeTheAnswerAreLeftAndReported) {
    write(L"a.txt", 1);
    write(L"dir\\b.txt", 2);
    selectOnly({L"a.txt", L"[dir]"});
    MessageBoxAnswerer boxes({IDYES});
    boxes.onShown = [&](const standin::SeenMessageBox&) {
        if (boxes.seen().size() != 1) return;
        for (const wchar_t* name : {L"a.txt", L"dir\\b.txt"}) {
            write(L"new.txt", 9);
            MoveFileExW((temp / L"new.txt").c_str(), (temp / name).c_str(), MOVEFILE_REPLACE_EXISTING);
        }
    };

    EXPECT_EQ(ShredmoorGo(), 0);

    const std::wstring replaced = L" \u2014 file was replaced after it was moved into the panel; not wiped";
    ASSERT_EQ(boxes.seen().size(), 2u);
    EXPECT_EQ(boxes.seen()[1].text, L"Securely erased: 0 files.\n\nNot erased: 2 files:\n\u2022 " + (temp / L"a.txt") +
                                        replaced + L"\n\u2022 " + (temp / L"dir\\b.txt") + replaced);
    EXPECT_EQ(testing_support::readFile(temp / L"a.txt"), testing_support::patternBytes(3000, 9));
    EXPECT_EQ(testing_support::readFile(temp / L"dir\\b.txt"), testing_support::patternBytes(3000, 9));
}

TEST_F(ScriptEntryTest, DeclinedLeavesEverythingAndDoesNotReread) {
    write(L"a.txt", 1);
    write(L"b.txt", 2);
    selectOnly({L"a.txt", L"b.txt"});
    MessageBoxAnswerer boxes({IDNO});

    EXPECT_EQ(ShredmoorGo(), 1);

    ASSERT_EQ(boxes.seen().size(), 1u);
    EXPECT_EQ(boxes.seen()[0].text, confirmation(L"2 files", {L"a.txt", L"b.txt"}));
    EXPECT_EQ(testing_support::readFile(temp / L"a.txt"), testing_support::patternBytes(3000, 1));
    EXPECT_EQ(testing_support::readFile(temp / L"b.txt"), testing_support::patternBytes(3000, 2));
    EXPECT_TRUE(host.log.commands.empty());
}

TEST_F(ScriptEntryTest, CancelAfterTheFirstFileStillRereads) {
    write(L"a.txt", 1);
    write(L"b.txt", 2);
    selectOnly({L"a.txt", L"b.txt"});
    RunWatcher watcher;
    watcher.cancelAtFile = 2;
    MessageBoxAnswerer boxes({IDYES});

    EXPECT_EQ(ShredmoorGo(), 0);

    EXPECT_EQ(testing_support::listFolder(temp.path()), std::vector<std::wstring>{L"b.txt"});
    EXPECT_EQ(testing_support::readFile(temp / L"b.txt"), testing_support::patternBytes(3000, 2));
    ASSERT_EQ(boxes.seen().size(), 2u);
    EXPECT_EQ(boxes.seen()[1].text, L"Securely erased: 1 file.\n\nCancelled: 1 file was left untouched.");
    EXPECT_EQ(host.log.commands, std::vector<WPARAM>{reread});
}

TEST_F(ScriptEntryTest, RefusalsAndEmptySelectionsEraseNothingAndDoNotReread) {
    write(L"a.txt", 1);
    struct Case {
        const char* title;
        std::wstring folder;  // empty: no answer
        std::wstring cursor;
        std::int32_t expected;
        std::wstring message;  // empty: none
    } cases[] = {
        {"nothing selected, cursor on the parent entry", temp.path(), L"..", 2, L""},
        {"archive or plugin path", temp / L"a.zip\\inner\\", L"a.txt", -1, common::texts::notRegularFolderText},
        {"folder not reported", L"", L"a.txt", -1, common::texts::noFolderText},
        {"cursor item missing", temp.path(), L"gone.txt", -1,
         L"Shredmoor could not find the selected item\n" + temp.path() + L"gone.txt\n\nNothing was erased."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        host.answers.replies.clear();
        if (!c.folder.empty()) host.answers.replies["SP"] = standin::textReply(c.folder);
        host.answers.replies["SN"] = standin::textReply(c.cursor);
        host.log = {};
        MessageBoxAnswerer boxes;

        EXPECT_EQ(ShredmoorGo(), c.expected);

        if (c.message.empty()) {
            EXPECT_TRUE(boxes.seen().empty());
        } else {
            ASSERT_EQ(boxes.seen().size(), 1u);
            EXPECT_EQ(boxes.seen()[0].text, c.message);
            EXPECT_EQ(boxes.seen()[0].style, static_cast<UINT>(MB_OK | MB_ICONERROR));
        }
        EXPECT_TRUE(host.log.commands.empty());
        EXPECT_FALSE(batch::eraseSession.underWay());
        EXPECT_EQ(testing_support::readFile(temp / L"a.txt"), testing_support::patternBytes(3000, 1));
    }
}

// Something nobody expected: before the run, while the selection is read,
// the call gives -1 without a box and touches nothing; inside the run the
// batch tells how far it got, and the call gives 0 and re-reads the panel,
// as after any run.
TEST_F(ScriptEntryTest, UnexpectedFailuresBeforeAndInsideTheRun) {
    write(L"a.txt", 1);
    write(L"b.txt", 2);
    {
        SCOPED_TRACE("memory runs out while the selection is read");
        // The selected line is read in one piece of about 64 KB.
        selectOnly({L"a.txt\t" + std::wstring(32000, L'x')});
        MessageBoxAnswerer boxes;
        testing_support::failAllocationsFrom = 60000;
        const std::int32_t result = ShredmoorGo();
        testing_support::failAllocationsFrom = 0;

        EXPECT_EQ(result, -1);
        EXPECT_TRUE(boxes.seen().empty());
        EXPECT_TRUE(host.log.commands.empty());
        EXPECT_EQ(testing_support::readFile(temp / L"a.txt"), testing_support::patternBytes(3000, 1));
    }
    {
        SCOPED_TRACE("something thrown between two files");
        selectOnly({L"a.txt", L"b.txt"});
        // The first reading after a.txt is gone comes from the update that
        // announces b.txt.
        clock.onReading = [&] {
            if (!testing_support::exists(temp / L"a.txt")) throw std::runtime_error("surprise");
        };
        MessageBoxAnswerer boxes({IDYES});
        const std::int32_t result = ShredmoorGo();
        clock.onReading = nullptr;

        EXPECT_EQ(result, 0);
        ASSERT_EQ(boxes.seen().size(), 2u);
        EXPECT_EQ(boxes.seen()[1].text,
                  L"Shredmoor stopped because of an unexpected error.\n\nSecurely erased: 1 file.\n\nThe files it "
                  L"had not reached were left untouched.");
        EXPECT_EQ(boxes.seen()[1].style, static_cast<UINT>(MB_OK | MB_ICONERROR));
        EXPECT_EQ(testing_support::listFolder(temp.path()), std::vector<std::wstring>{L"b.txt"});
        EXPECT_EQ(testing_support::readFile(temp / L"b.txt"), testing_support::patternBytes(3000, 2));
        EXPECT_EQ(host.log.commands, std::vector<WPARAM>{reread});
    }
}

TEST_F(ScriptEntryTest, ACallFromInsideARunIsRefusedAtOnce) {
    write(L"a.txt", 1);
    host.answers.replies["SN"] = standin::textReply(L"a.txt");
    RunWatcher watcher;
    watcher.callAgainAtFile = 1;
    MessageBoxAnswerer boxes({IDYES});
    // Delivered by the boxes' own loops (the answer is posted after it): at
    // the question before any progress window exists, and at the summary
    // after it is gone.
    boxes.onShown = [&](const standin::SeenMessageBox&) { watcher.callAgainSoon(); };

    EXPECT_EQ(ShredmoorGo(), 0);

    EXPECT_EQ(watcher.innerResults, (std::vector<std::int32_t>{-1, -1, -1}));
    EXPECT_EQ(watcher.innerWhileProgressShown, (std::vector<bool>{false, true, false}));
    EXPECT_EQ(boxes.seen().size(), 2u) << "the inner calls showed something";
    EXPECT_EQ(host.log.requests, (std::vector<std::string>{"SP", "SN"}));
    EXPECT_EQ(host.log.commands, std::vector<WPARAM>{reread});
    EXPECT_FALSE(testing_support::exists(temp / L"a.txt"));
}

// Selected folders are listed before the question, which counts their files.
// A listing that takes a while (by the test's clock, every one) shows the
// counting window: the host is not held, nothing can start another erase
// meanwhile, and Cancel there ends the call with 1 before anything is asked
// or touched.
TEST_F(ScriptEntryTest, CancelWhileABigSelectionIsListedErasesNothing) {
    selectFolderAndFile();
    MessageBoxAnswerer boxes({IDYES});
    RunWatcher watcher;
    int putWhileListing = 0;
    std::int32_t goWhileListing = 0;
    watcher.whileCounting = [&] {
        putWhileListing = plugin::receiveFile(temp / L"a.txt", L"\\a.txt", 4);
        goWhileListing = ShredmoorGo();
        PostMessageW(standin::progressWindowOf(), WM_COMMAND, IDCANCEL, 0);
    };

    EXPECT_EQ(ShredmoorGo(), 1);

    EXPECT_EQ(putWhileListing, 5) << "a Move into the panel meanwhile is turned away";
    EXPECT_EQ(goWhileListing, -1);
    EXPECT_TRUE(boxes.seen().empty());
    EXPECT_TRUE(host.log.commands.empty());
    EXPECT_EQ(testing_support::readFile(temp / L"dir\\x.txt"), testing_support::patternBytes(3000, 1));
    EXPECT_EQ(testing_support::readFile(temp / L"dir\\sub\\y.txt"), testing_support::patternBytes(3000, 2));
    EXPECT_EQ(testing_support::readFile(temp / L"a.txt"), testing_support::patternBytes(3000, 3));
    EXPECT_EQ(standin::progressWindowOf(), nullptr);
    EXPECT_FALSE(batch::eraseSession.underWay());
}

// The files go after the panel was read, while the selection is listed: the
// message says that nothing was overwritten, and blames nobody, since no
// Move handed them over and the plugin cannot tell who removed them.
TEST_F(ScriptEntryTest, SelectedFilesGoneBeforeTheQuestionAreToldNotErased) {
    selectFolderAndFile();
    MessageBoxAnswerer boxes({IDYES});
    RunWatcher watcher;
    watcher.whileCounting = [&] {
        for (const wchar_t* name : {L"dir\\x.txt", L"dir\\sub\\y.txt", L"a.txt"}) {
            EXPECT_TRUE(DeleteFileW((temp / name).c_str())) << GetLastError();
        }
    };

    EXPECT_EQ(ShredmoorGo(), 0);

    ASSERT_EQ(boxes.seen().size(), 1u) << "no question, no summary";
    EXPECT_EQ(boxes.seen()[0].text, common::texts::selectedFilesGoneText);
    EXPECT_EQ(boxes.seen()[0].style, static_cast<UINT>(MB_OK | MB_ICONERROR));
    EXPECT_EQ(host.log.commands, std::vector<WPARAM>{reread});
    EXPECT_TRUE(testing_support::exists(temp / L"dir\\sub")) << "no folder phase without a run";
}

TEST_F(ScriptEntryTest, AnotherEraseUnderWayRefusesWithoutAMessage) {
    write(L"a.txt", 1);
    host.answers.replies["SN"] = standin::textReply(L"a.txt");
    {
        SCOPED_TRACE("a Move being captured");
        plugin::statusChanged(true, host::operationPutMulti);
        MessageBoxAnswerer boxes({IDYES});
        EXPECT_EQ(ShredmoorGo(), -1);
        plugin::statusChanged(false, host::operationPutMulti);
        EXPECT_TRUE(boxes.seen().empty());
    }
    // Every box of a run pumps messages, so a script can start meanwhile; it
    // must not start a second run inside the first.
    write(L"moved.txt", 2);
    batch::EraseRequest move;
    move.items = {{temp / L"moved.txt", L"\\moved.txt"}};
    batch::EraseRequest vanished;
    vanished.items = {{temp / L"gone.txt", L"\\gone.txt"}};
    struct Case {
        const char* what;
        std::function<void()> run;
        std::vector<int> answers;
        std::size_t boxes;
    } cases[] = {
        {"a Move's batch, answered No", [&] { (void)batch::runEraseBatch(move); }, {IDNO}, 1},
        {"a Move of files already gone", [&] { (void)batch::runEraseBatch(vanished); }, {}, 1},
        {"a single file put in, failing", [&] { (void)batch::eraseSinglePut(temp / L"gone.txt", L"\\gone.txt"); },
         {IDYES}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::int32_t> inner;
        MessageBoxAnswerer boxes(c.answers);
        boxes.onShown = [&](const standin::SeenMessageBox&) { inner.push_back(ShredmoorGo()); };
        c.run();
        EXPECT_EQ(boxes.seen().size(), c.boxes);
        EXPECT_EQ(inner, std::vector<std::int32_t>(c.boxes, -1));
    }
    EXPECT_TRUE(host.log.requests.empty());
    EXPECT_TRUE(host.log.commands.empty());
    EXPECT_EQ(testing_support::readFile(temp / L"a.txt"), testing_support::patternBytes(3000, 1));
    EXPECT_EQ(testing_support::readFile(temp / L"moved.txt"), testing_support::patternBytes(3000, 2));
}

TEST(ScriptEntryOutsideHostTest, NoMainWindowInThisProcessIsRefusedWithTheMessage) {
    ASSERT_TRUE(childServed);
    standin::ForeignFakeCommander foreign;
    ASSERT_TRUE(foreign.started());
    ASSERT_NE(FindWindowW(L"TTOTAL_CMD", nullptr), nullptr);
    MessageBoxAnswerer boxes;

    EXPECT_EQ(ShredmoorGo(), -1);

    ASSERT_EQ(boxes.seen().size(), 1u);
    EXPECT_EQ(boxes.seen()[0].text, common::texts::notInsideHostText);
    EXPECT_EQ(boxes.seen()[0].caption, common::texts::messageCaption);
    EXPECT_EQ(boxes.seen()[0].style, static_cast<UINT>(MB_OK | MB_ICONERROR));
    EXPECT_FALSE(batch::eraseSession.underWay());
}
