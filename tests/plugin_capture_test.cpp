// The Move capture, driven through the exports linked into this program, so
// the capture record itself can be inspected between the host's calls. A
// fault here either erases files the user never confirmed (stale items in the
// next batch) or leaves moved files unerased while the host thinks they moved.
#include <windows.h>

#include <gtest/gtest.h>

#include "batch/messages.h"
#include "batch/session.h"
#include "common/host_interface.h"
#include "common/texts.h"
#include "engine/inspect.h"
#include "plugin/capture.h"
#include "plugin/exports.h"
#include "tests/support/identity_of.h"
#include "tests/support/process_state.h"
#include "tests/support/temp_folder.h"
#include "tools/standin/message_boxes.h"

using standin::MessageBoxAnswerer;
using testing_support::TempFolder;

namespace {

// A reference, not a copy, so the tests read the very record that the exports fill and empty.
batch::EraseRequest& moveCapture = batch::eraseSession.moveCapture;

constexpr const wchar_t* copyNotice = common::texts::copyNoticeText;

// Only the addresses of these two matter: the initialisation test compares them with what was
// stored.
int WINAPI wideCallback(int, const wchar_t*, const wchar_t*, int) { return 0; }
int WINAPI ansiCallback(int, const char*, const char*, int) { return 0; }

// The capture, the copy notice flag and the host callbacks outlive a single test, so they are
// reset on both sides of each one. TearDown runs before the temporary folder member is destroyed.
class CaptureTest : public testing::Test {
protected:
    void SetUp() override { testing_support::resetProcessState(); }
    void TearDown() override { testing_support::resetProcessState(); }

    // Different seeds give files of equal length but different content, so reading one back also
    // shows that no other file took its place.
    void writeFile(const std::wstring& name, std::uint8_t seed) {
        testing_support::writeFile(folder / name, testing_support::patternBytes(100, seed));
    }

    TempFolder folder;
};

}  // namespace

// Both entry points write the same plugin number, but each stores only its own callback. The
// number therefore goes 7, 9, 3, and the last call clears the ANSI callback while the wide one
// stays.
TEST_F(CaptureTest, InitialisationKeepsBothCallbacksAndTheLaterPluginNumber) {
    EXPECT_EQ(FsInit(7, &ansiCallback, nullptr, nullptr), 0);
    EXPECT_EQ(FsInitW(9, &wideCallback, nullptr, nullptr), 0);
    EXPECT_EQ(common::hostCallbacks.pluginNumber, 9);
    EXPECT_EQ(common::hostCallbacks.wideProgressCallback, &wideCallback);
    EXPECT_EQ(common::hostCallbacks.ansiProgressCallback, &ansiCallback);

    EXPECT_EQ(FsInit(3, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(common::hostCallbacks.pluginNumber, 3);
    EXPECT_EQ(common::hostCallbacks.wideProgressCallback, &wideCallback);
    EXPECT_EQ(common::hostCallbacks.ansiProgressCallback, nullptr);
}

TEST_F(CaptureTest, CollectsFilesAndFoldersInArrivalOrderAndRunsOneBatchAtTheEnd) {
    writeFile(L"b.txt", 1);
    writeFile(L"a.txt", 2);
    writeFile(L"d\\c.txt", 3);
    const std::wstring b = folder / L"b.txt", a = folder / L"a.txt", c = folder / L"d\\c.txt";

    // The start notification opens the capture; from here Puts with the move flag are only
    // recorded, and the erase waits for the end notification.
    FsStatusInfoW(L"\\", host::statusStart, host::operationPutMulti);
    EXPECT_TRUE(moveCapture.captureOpen);
    EXPECT_EQ(FsPutFileW(b.c_str(), L"\\b.txt", host::copyFlagMove), 0);
    EXPECT_EQ(FsMkDirW(L"\\d"), 1);
    // Other flag bits beside the move flag do not turn a Move into a Copy.
    EXPECT_EQ(FsPutFileW(c.c_str(), L"\\d\\c.txt", host::copyFlagMove | host::copyFlagOverwrite), 0);
    // A missing panel name does not lose the file: the item is kept with an empty name, as the
    // third one below shows.
    EXPECT_EQ(FsPutFileW(a.c_str(), nullptr, host::copyFlagMove), 0);
    EXPECT_EQ(FsMkDir("\\e"), 1);
    EXPECT_EQ(FsMkDirW(nullptr), 1);
    EXPECT_EQ(FsMkDir(nullptr), 1);

    // The count is asserted, not just expected, because the lines below index into the list. The
    // order b, c, a is that of the calls, not of the names.
    ASSERT_EQ(moveCapture.items.size(), 3u);
    EXPECT_EQ(moveCapture.items[0].localPath, b);
    EXPECT_EQ(moveCapture.items[0].panelName, L"\\b.txt");
    EXPECT_EQ(moveCapture.items[1].localPath, c);
    EXPECT_EQ(moveCapture.items[1].panelName, L"\\d\\c.txt");
    EXPECT_EQ(moveCapture.items[2].localPath, a);
    EXPECT_EQ(moveCapture.items[2].panelName, L"");
    // Which file each name reached when it was handed over: the batch erases
    // that file or, if another has taken its place since, nothing.
    for (const batch::MovedItem& item : moveCapture.items) {
        SCOPED_TRACE(testing::PrintToString(item.localPath));
        EXPECT_TRUE(item.identity.known);
        EXPECT_EQ(item.identity, testing_support::identityOf(item.localPath));
    }
    // An absent wide path is not recorded; the ANSI twin records it as empty.
    EXPECT_EQ(moveCapture.folders, (std::vector<std::wstring>{L"\\d", L"\\e", L""}));
    // The base folder is still empty at this point, even though the folder identities below are
    // already resolved.
    EXPECT_TRUE(moveCapture.baseFolder.empty());
    // And which folder each folder name reached as it was handed over, where
    // the first file puts the panel's root: none for \e, nothing for "".
    ASSERT_EQ(moveCapture.folderIdentities.size(), 3u);
    // The identities run parallel to the folder list. The first item's local path less its panel
    // name \b.txt leaves the temporary folder as root, so \d is looked up as the d inside it.
    EXPECT_TRUE(moveCapture.folderIdentities[0].known);
    EXPECT_EQ(moveCapture.folderIdentities[0], testing_support::identityOf(folder / L"d"));
    EXPECT_TRUE(moveCapture.folderIdentities[1].nothingThere);
    EXPECT_EQ(moveCapture.folderIdentities[2], engine::FileIdentity{});

    // The expected request has to be copied now, since the end notification empties the record
    // before the question's text can be compared.
    batch::EraseRequest expected;
    expected.items = moveCapture.items;
    expected.folders = moveCapture.folders;
    {
        MessageBoxAnswerer answerer({IDNO});
        FsStatusInfoW(L"\\", 1, host::operationPutMulti);
        ASSERT_EQ(answerer.seen().size(), 1u);
        EXPECT_EQ(answerer.seen()[0].text, batch::confirmationText(expected));
    }
    EXPECT_FALSE(moveCapture.captureOpen);
    EXPECT_TRUE(moveCapture.items.empty());
    EXPECT_TRUE(moveCapture.folders.empty());
    // Nothing was touched before the answer, and No keeps it that way.
    EXPECT_EQ(testing_support::readFile(b), testing_support::patternBytes(100, 1));
    EXPECT_EQ(testing_support::readFile(a), testing_support::patternBytes(100, 2));
    EXPECT_EQ(testing_support::readFile(c), testing_support::patternBytes(100, 3));
}

// The question box pumps messages, so the host can call in again while it is open. The collected
// items must have left the shared record by then, or a nested call could add to them or run them
// twice.
TEST_F(CaptureTest, CaptureIsIdleWhileTheBatchAsks) {
    writeFile(L"a.txt", 1);
    FsStatusInfoW(L"\\", host::statusStart, host::operationPutSingle);
    EXPECT_EQ(FsPutFileW((folder / L"a.txt").c_str(), L"\\a.txt", host::copyFlagMove), 0);
    // Both start values are the opposite of what is expected, so the test also fails if the
    // callback never runs.
    bool openDuringQuestion = true;
    size_t itemsDuringQuestion = 99;
    MessageBoxAnswerer answerer({IDNO});
    answerer.onShown = [&](const standin::SeenMessageBox&) {
        openDuringQuestion = moveCapture.captureOpen;
        itemsDuringQuestion = moveCapture.items.size();
    };
    FsStatusInfoW(L"\\", 1, host::operationPutSingle);
    ASSERT_EQ(answerer.seen().size(), 1u);
    EXPECT_FALSE(openDuringQuestion);
    EXPECT_EQ(itemsDuringQuestion, 0u);
}

// A run shows boxes and pumps messages from its question to its summary. A
// Put that arrives meanwhile (into the panel, or into a capture opened
// meanwhile) is answered as aborted, so the host keeps the file, and nothing
// is touched or collected for a second run.
TEST_F(CaptureTest, PutsDuringAnEraseAreAbortedAndTouchNothing) {
    const std::wstring a = folder / L"a.txt", b = folder / L"b.txt", c = folder / L"c.txt";
    // The boxes field is the number of boxes one outer run shows: two for a batch, one for a
    // single file. The callback runs once per box, so it also fixes how many inner Puts are made.
    struct Case {
        const char* what;
        void (*run)(const std::wstring& file);
        std::size_t boxes;
    } cases[] = {
        {"a Move's batch",
         [](const std::wstring& file) {
             FsStatusInfoW(L"\\", host::statusStart, host::operationPutMulti);
             EXPECT_EQ(FsPutFileW(file.c_str(), L"\\a.txt", host::copyFlagMove), host::FileOk);
             FsStatusInfoW(L"\\", 1, host::operationPutMulti);
         },
         2},
        {"a single file put in",
         [](const std::wstring& file) {
             // Without a start notification a Put with the move flag is not collected but asks and
             // erases at once, before it returns.
             EXPECT_EQ(FsPutFileW(file.c_str(), L"\\a.txt", host::copyFlagMove), host::FileOk);
         },
         1},
    };
    for (const Case& run : cases) {
        SCOPED_TRACE(run.what);
        // The files are written anew for each case, because the outer run of the previous one
        // erased a.txt.
        writeFile(L"a.txt", 1);
        writeFile(L"b.txt", 2);
        writeFile(L"c.txt", 3);
        std::vector<int> inner;
        MessageBoxAnswerer answerer({IDYES});
        answerer.onShown = [&](const standin::SeenMessageBox&) {
            // Four Puts are tried at each box: a Move and a Copy outside a capture, then a wide
            // and an ANSI Move after a nested start. The Copy would otherwise bring up the copy
            // notice, so the box count covers that too.
            inner.push_back(FsPutFileW(b.c_str(), L"\\b.txt", host::copyFlagMove));
            inner.push_back(FsPutFileW(b.c_str(), L"\\b.txt", 0));
            FsStatusInfoW(L"\\", host::statusStart, host::operationPutMulti);
            inner.push_back(FsPutFileW(c.c_str(), L"\\c.txt", host::copyFlagMove));
            inner.push_back(FsPutFile("C:\\x.txt", "\\x.txt", host::copyFlagMove));
            // This nested end must find nothing to run, or a second question would appear and
            // raise the box count.
            FsStatusInfoW(L"\\", 1, host::operationPutMulti);
        };
        run.run(a);
        EXPECT_EQ(answerer.seen().size(), run.boxes) << "no box of an inner Put or a second run";
        // With four inner Puts per box, the batch case expects eight aborts and the single file
        // four.
        EXPECT_EQ(inner, std::vector<int>(4 * run.boxes, host::FileUserAbort));
        // The outer erase still completes: the refused calls neither cancel it nor extend it to
        // b.txt or c.txt.
        EXPECT_FALSE(testing_support::exists(a));
        EXPECT_EQ(testing_support::readFile(b), testing_support::patternBytes(100, 2));
        EXPECT_EQ(testing_support::readFile(c), testing_support::patternBytes(100, 3));
        EXPECT_FALSE(moveCapture.captureOpen);
        EXPECT_TRUE(moveCapture.items.empty());
    }
}

// A batch needs at least one file. Folder names alone are dropped at the end notification without
// a question, and the capture is closed just the same.
TEST_F(CaptureTest, FoldersOnlyRunNoBatchAndShowNothing) {
    MessageBoxAnswerer answerer;
    FsStatusInfoW(L"\\", host::statusStart, host::operationPutMulti);
    EXPECT_EQ(FsMkDirW(L"\\x"), 1);
    EXPECT_EQ(FsMkDirW(L"\\x\\y"), 1);
    FsStatusInfoW(L"\\", 1, host::operationPutMulti);
    // An end without a start is as harmless.
    FsStatusInfoW(L"\\", 1, host::operationPutSingle);
    EXPECT_TRUE(answerer.seen().empty());
    EXPECT_FALSE(moveCapture.captureOpen);
    EXPECT_TRUE(moveCapture.folders.empty());
}

// A start that comes without an end before it abandons the earlier operation. Were its items kept,
// old.txt would appear in the question for new.txt and be erased with it.
TEST_F(CaptureTest, SecondStartDropsWhatWasCollected) {
    writeFile(L"old.txt", 1);
    writeFile(L"new.txt", 2);
    FsStatusInfoW(L"\\", host::statusStart, host::operationPutMulti);
    EXPECT_EQ(FsPutFileW((folder / L"old.txt").c_str(), L"\\old.txt", host::copyFlagMove), 0);
    EXPECT_EQ(FsMkDirW(L"\\oldFolder"), 1);
    FsStatusInfoW(L"\\", host::statusStart, host::operationPutMulti);
    EXPECT_TRUE(moveCapture.captureOpen);
    EXPECT_TRUE(moveCapture.items.empty());
    EXPECT_TRUE(moveCapture.folders.empty());
    EXPECT_EQ(FsPutFileW((folder / L"new.txt").c_str(), L"\\new.txt", host::copyFlagMove), 0);

    batch::EraseRequest expected;
    // The identity is left at its default here although the captured item may carry a real one;
    // the question's text is expected to match regardless.
    expected.items = {{folder / L"new.txt", L"\\new.txt"}};
    MessageBoxAnswerer answerer({IDNO});
    FsStatusInfoW(L"\\", 1, host::operationPutMulti);
    ASSERT_EQ(answerer.seen().size(), 1u);
    EXPECT_EQ(answerer.seen()[0].text, batch::confirmationText(expected));
    EXPECT_EQ(testing_support::readFile(folder / L"old.txt"), testing_support::patternBytes(100, 1));
}

TEST_F(CaptureTest, OtherOperationNumbersChangeNothing) {
    FsStatusInfoW(L"\\", host::statusStart, host::operationPutMulti);
    // The file need not exist to be collected: the Put succeeds and the item counts as the one
    // expected in the loop below.
    EXPECT_EQ(FsPutFileW(L"C:\\nowhere\\a.txt", L"\\a.txt", host::copyFlagMove), 0);
    EXPECT_EQ(FsMkDirW(L"\\f"), 1);
    {
        MessageBoxAnswerer answerer;
        // This refused Copy is there to set the notice flag, so that the loop can prove no other
        // operation clears it. The inner scope ends this answerer before the loop makes its own.
        EXPECT_EQ(FsPutFileW(L"C:\\nowhere\\b.txt", L"\\b.txt", 0), host::FileUserAbort);
        EXPECT_EQ(answerer.seen().size(), 1u);
    }
    ASSERT_TRUE(moveCapture.copyNoticeShown);
    // Seventeen numbers with three start/end values make 51 rounds, each sent through both the
    // wide and the ANSI export. The capture must stay open with its one item and one folder
    // throughout, so a host operation in between cannot cut a Move short.
    for (int operation : {0, 1, 2, 3, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, -1, 100}) {
        for (int startOrEnd : {0, 1, -1}) {
            SCOPED_TRACE(testing::Message() << "operation " << operation << ", start/end " << startOrEnd);
            MessageBoxAnswerer answerer;
            FsStatusInfoW(L"\\", startOrEnd, operation);
            FsStatusInfo("\\", startOrEnd, operation);
            EXPECT_TRUE(answerer.seen().empty());
            EXPECT_TRUE(moveCapture.captureOpen);
            EXPECT_TRUE(moveCapture.copyNoticeShown);
            EXPECT_EQ(moveCapture.items.size(), 1u);
            EXPECT_EQ(moveCapture.folders.size(), 1u);
        }
    }
    // Dropping the unfindable item keeps the batch's own error box out.
    FsStatusInfoW(L"\\", host::statusStart, host::operationPutMulti);
    FsStatusInfoW(L"\\", 1, host::operationPutMulti);
}

// Copies are refused, and the user is told why once, not once per file. A start or an end of a Put
// operation makes the notice due again.
TEST_F(CaptureTest, CopyNoticeOncePerOperationAlsoWithoutAStart) {
    writeFile(L"a.txt", 1);
    const std::wstring a = folder / L"a.txt";
    // The rows share state and run in order, with no reset between them. The first relies on the
    // fresh state from SetUp; each later one must get its notice from its own notification, since
    // the row before has used it up.
    struct Step {
        const char* what;
        int notifyOperation;  // 0: no notification before the copies
        int notifyStartOrEnd;
    } steps[] = {
        {"copies without any notification", 0, 0},
        {"start of a Put operation", host::operationPutMulti, 0},
        {"end of a Put operation", host::operationPutSingle, 1},
        {"start of a single Put", host::operationPutSingle, 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // The notification is sent before the answerer exists, so the count below covers only
        // boxes raised by the copies.
        if (step.notifyOperation != 0) FsStatusInfoW(L"\\", step.notifyStartOrEnd, step.notifyOperation);
        MessageBoxAnswerer answerer;
        // What makes a Put a Copy is the absence of the move flag, whatever other bits are set.
        // These four calls and the ANSI one after them are five refusals, yet only one box may
        // appear.
        for (int flags : {0, host::copyFlagOverwrite, host::copyFlagResume, 8}) {
            EXPECT_EQ(FsPutFileW(a.c_str(), L"\\a.txt", flags), host::FileUserAbort);
        }
        EXPECT_EQ(FsPutFile("C:\\x.txt", "\\x.txt", 0), host::FileUserAbort);
        ASSERT_EQ(answerer.seen().size(), 1u);
        EXPECT_EQ(answerer.seen()[0].caption, common::texts::messageCaption);
        EXPECT_EQ(answerer.seen()[0].text, copyNotice);
        EXPECT_EQ(answerer.seen()[0].style, static_cast<UINT>(MB_OK | MB_ICONINFORMATION));
        // The second and fourth rows open a capture first, so this also shows that a refused Copy
        // is not collected in an open one.
        EXPECT_TRUE(moveCapture.items.empty());
    }
    // Closes the capture opened by the last row; it holds no items, so no batch runs.
    FsStatusInfoW(L"\\", 1, host::operationPutSingle);
    EXPECT_EQ(testing_support::readFile(a), testing_support::patternBytes(100, 1));
}
