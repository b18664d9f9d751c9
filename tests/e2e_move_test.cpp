// Whole Move and Copy operations through the shipped plugin, driven by the
// stand-in host the way the file manager drives them, with the disk checked
// afterwards: what the user moved and confirmed is gone, everything else is
// byte for byte as it was.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "batch/messages.h"
#include "batch/request.h"
#include "common/handle.h"
#include "common/host_interface.h"
#include "common/system_text.h"
#include "common/texts.h"
#include "engine/overwrite.h"
#include "engine/paths.h"
#include "shredmoor_version.h"
#include "tests/plugin_fixture.h"
#include "tests/support/aliased_trees.h"
#include "tests/support/posted_messages.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tree_snapshot.h"
#include "tests/support/unix_links.h"
#include "tools/standin/host.h"
#include "tools/standin/message_boxes.h"

using standin::HostCall;
using standin::MessageBoxAnswerer;
using standin::progressRecorder;
using testing_support::TempFolder;
using testing_support::TreeSnapshot;
using testing_support::snapshotOf;

namespace {

constexpr const wchar_t* copyNotice = common::texts::copyNoticeText;

class MoveTest : public ShippedPluginTest {
protected:
    // moved\ holds the tree that is moved, kept\ a sibling tree that is not:
    // nested folders, a read-only file, a hidden file, an empty folder, a
    // file of several erase blocks and an empty file.
    void buildTrees() {
        using testing_support::patternBytes;
        using testing_support::writeFile;
        for (const wchar_t* tree : {L"moved", L"kept"}) {
            const std::wstring root = folder / tree;
            writeFile(root + L"\\top.txt", patternBytes(1000, 1));
            writeFile(root + L"\\sub\\readonly.bin", patternBytes(3 * 1024 * 1024 + 7, 2));
            writeFile(root + L"\\sub\\deeper\\hidden.dat", patternBytes(5000, 3));
            writeFile(root + L"\\sub\\deeper\\empty.txt", {});
            testing_support::makeFolders(root + L"\\empty");
            SetFileAttributesW((root + L"\\sub\\readonly.bin").c_str(), FILE_ATTRIBUTE_READONLY);
            SetFileAttributesW((root + L"\\sub\\deeper\\hidden.dat").c_str(), FILE_ATTRIBUTE_HIDDEN);
        }
        writeFile(folder / L"loose.txt", patternBytes(300, 4));
        writeFile(folder / L"kept.txt", patternBytes(300, 5));
    }

    // The request the plugin should have collected from these host calls.
    static batch::EraseRequest requestOf(const std::vector<HostCall>& calls) {
        batch::EraseRequest request;
        for (const HostCall& call : calls) {
            if (call.kind == HostCall::Put) request.items.push_back({call.localPath, call.panelPath});
            if (call.kind == HostCall::MkDir) request.folders.push_back(call.panelPath);
        }
        return request;
    }

    static void expectResults(const std::vector<HostCall>& calls, int putResult) {
        for (const HostCall& call : calls) {
            SCOPED_TRACE(std::string(call.panelPath.begin(), call.panelPath.end()));
            const int expected = call.kind == HostCall::Put ? putResult : 1;
            if (call.kind == HostCall::Put || call.kind == HostCall::MkDir) {
                EXPECT_EQ(call.result, expected);
            }
        }
    }

    TempFolder folder;
};

}  // namespace

TEST_F(MoveTest, ConfirmedMoveErasesExactlyTheMovedTreeAndFile) {
    buildTrees();
    const TreeSnapshot keptBefore = snapshotOf(folder / L"kept");
    const std::vector<std::uint8_t> keptFile = testing_support::readFile(folder / L"kept.txt");

    MessageBoxAnswerer answerer({IDYES});
    const std::vector<HostCall> calls =
        standin::putIntoPanel(plugin, {folder / L"moved", folder / L"loose.txt"}, true);

    const batch::EraseRequest request = requestOf(calls);
    ASSERT_EQ(request.items.size(), 5u);
    EXPECT_EQ(request.folders, (std::vector<std::wstring>{L"\\moved", L"\\moved\\empty", L"\\moved\\sub",
                                                          L"\\moved\\sub\\deeper"}));
    expectResults(calls, 0);
    ASSERT_EQ(answerer.seen().size(), 2u);
    EXPECT_EQ(answerer.seen()[0].text, batch::confirmationText(request));
    EXPECT_EQ(answerer.seen()[0].pressed, IDYES);
    batch::WipeTally tally;
    tally.erasedFiles = 5;
    tally.removedFolders = 4;
    EXPECT_EQ(answerer.seen()[1].text, batch::summaryText(tally));

    EXPECT_FALSE(testing_support::exists(folder / L"moved"));
    EXPECT_FALSE(testing_support::exists(folder / L"loose.txt"));
    EXPECT_EQ(testing_support::listFolder(folder.path()), (std::vector<std::wstring>{L"kept", L"kept.txt"}));
    EXPECT_EQ(snapshotOf(folder / L"kept"), keptBefore);
    EXPECT_EQ(testing_support::readFile(folder / L"kept.txt"), keptFile);
}

TEST_F(MoveTest, DeclinedMoveLeavesEverythingAsItWas) {
    buildTrees();
    const TreeSnapshot before = snapshotOf(folder.path());
    for (int answer : {IDNO, IDCANCEL}) {
        SCOPED_TRACE(answer);
        MessageBoxAnswerer answerer({answer});
        const std::vector<HostCall> calls =
            standin::putIntoPanel(plugin, {folder / L"moved", folder / L"loose.txt"}, true);
        expectResults(calls, 0);
        ASSERT_EQ(answerer.seen().size(), 1u);
        EXPECT_EQ(answerer.seen()[0].text, batch::confirmationText(requestOf(calls)));
        EXPECT_EQ(snapshotOf(folder.path()), before);
    }
}

TEST_F(MoveTest, CopyShowsOneNoticePerOperationAndTouchesNothing) {
    buildTrees();
    const TreeSnapshot before = snapshotOf(folder.path());
    for (int operation = 0; operation < 2; ++operation) {
        SCOPED_TRACE(operation);
        MessageBoxAnswerer answerer;
        const std::vector<HostCall> calls =
            standin::putIntoPanel(plugin, {folder / L"moved", folder / L"loose.txt"}, false);
        expectResults(calls, 5);
        ASSERT_EQ(answerer.seen().size(), 1u);
        EXPECT_EQ(answerer.seen()[0].caption, common::texts::messageCaption);
        EXPECT_EQ(answerer.seen()[0].text, copyNotice);
        EXPECT_EQ(answerer.seen()[0].style, static_cast<UINT>(MB_OK | MB_ICONINFORMATION));
        EXPECT_EQ(answerer.seen()[0].owner, nullptr);  // no active window here
        EXPECT_EQ(snapshotOf(folder.path()), before);
    }
}

// A Move of a folder in the Windows or Program Files folder reached through
// another drive letter or a linked parent folder: its spelling is not
// protected, its real location is. Nothing in it changes, not even an
// attribute or its empty subfolder. The same Move of an ordinary folder is
// erased as usual.
// Also when each tree is a drive's root of its own: Wine then names every
// file in it by that drive, in its final path too, and only the folders on
// the way tell where it lies.
TEST_F(MoveTest, MovesThroughAliasesAreJudgedByWhereTheFilesReallyAre) {
    if (!testing_support::canMakeUnixLinks()) GTEST_SKIP() << "needs Wine's unix links to make aliases";
    testing_support::AliasedTrees trees(folder.path());
    ASSERT_TRUE(trees.made());
    for (const bool rootedDrives : {false, true}) {
        if (rootedDrives) {
            ASSERT_TRUE(trees.rootDrivesInTrees());
        }
        for (const testing_support::AliasedTrees::Way& way : trees.ways()) {
            SCOPED_TRACE(way.name);
            testing_support::AliasedTrees::build(way.realPath);
            MessageBoxAnswerer answerer({IDYES});
            const std::vector<HostCall> calls = standin::putIntoPanel(plugin, {way.aliasPath}, true);

            expectResults(calls, 0);
            ASSERT_EQ(answerer.seen().size(), 2u);
            if (way.isProtected) {
                EXPECT_EQ(answerer.seen()[1].text, testing_support::AliasedTrees::protectedSummary(way.aliasPath));
                EXPECT_TRUE(testing_support::AliasedTrees::intact(way.realPath));
            } else {
                EXPECT_EQ(answerer.seen()[1].text, L"Securely erased: 2 files and 3 folders.");
                EXPECT_FALSE(testing_support::exists(way.realPath));
            }
        }
    }
}

namespace {

// A chain of folders with 100-character names below root, and a file of
// 1,000 bytes where the path comes within 110 characters of each length
// asked for. The files' paths, in the chain's order; count gets the number
// of folders.
std::vector<std::wstring> buildDeepTree(const std::wstring& root, const std::vector<std::size_t>& lengths,
                                        int& count) {
    std::vector<std::wstring> files;
    std::wstring deep = root;
    count = 1;
    testing_support::makeFolders(root);
    // Linux takes no path of 4,096 bytes or more, and Wine's is longer than
    // the Windows one by its prefix's folder.
    const std::string unixRoot = testing_support::unixPathOf(root);
    const std::size_t unixLonger = unixRoot.size() > root.size() ? unixRoot.size() - root.size() : 0;
    for (std::size_t length : lengths) {
        length = std::min(length, 4090 - unixLonger);
        // A name of 100 characters and the file's own still fit.
        while (deep.size() + 101 + 8 <= length) {
            deep += L"\\" + std::wstring(100, static_cast<wchar_t>(L'a' + count % 26));
            ++count;
        }
        files.push_back(deep + L"\\f" + std::to_wstring(files.size()) + L".bin");
        testing_support::writeFile(files.back(), testing_support::patternBytes(1000, static_cast<std::uint8_t>(files.size())));
    }
    return files;
}

}  // namespace

// Paths of 300 to 4,000 characters, as long paths allow: Wine reads no final
// path longer than MAX_PATH, so the folders on the way tell where such files
// lie. A plain folder's tree is erased; the same tree in the Windows folder,
// moved through another drive letter, is refused and left as it was.
TEST_F(MoveTest, TreesWithPathsUpTo4000CharactersAreJudgedByTheirWay) {
    const std::vector<std::size_t> lengths = {400, 1000, 2000, 4000};
    {
        SCOPED_TRACE("a plain folder");
        int folders = 0;
        const std::vector<std::wstring> files = buildDeepTree(folder / L"deep", lengths, folders);
        ASSERT_GT(files.front().size(), static_cast<std::size_t>(MAX_PATH));
        ASSERT_GT(files.back().size(), 3800u);
        MessageBoxAnswerer answerer({IDYES});
        expectResults(standin::putIntoPanel(plugin, {folder / L"deep"}, true), 0);
        ASSERT_EQ(answerer.seen().size(), 2u);
        EXPECT_EQ(answerer.seen()[1].text,
                  L"Securely erased: 4 files and " + std::to_wstring(folders) + L" folders.");
        EXPECT_FALSE(testing_support::exists(folder / L"deep"));
    }
    if (!testing_support::canMakeUnixLinks()) GTEST_SKIP() << "needs Wine's unix links to make aliases";
    {
        SCOPED_TRACE("the Windows folder through another drive letter");
        wchar_t windows[MAX_PATH] = {};
        GetSystemWindowsDirectoryW(windows, MAX_PATH);
        const std::wstring real = std::wstring(windows) + L"\\shredmoor-deep-" + std::to_wstring(GetCurrentProcessId());
        const testing_support::UnixLink drive(testing_support::unusedDriveLetter(), L"C:\\");
        ASSERT_TRUE(drive.made());
        const std::wstring alias = drive.path() + real.substr(3);
        int folders = 0;
        const std::vector<std::wstring> files = buildDeepTree(real, lengths, folders);
        const TreeSnapshot before = snapshotOf(real);
        MessageBoxAnswerer answerer({IDYES});
        expectResults(standin::putIntoPanel(plugin, {alias}, true), 0);
        std::wstring summary = L"Securely erased: 0 files.\n\nNot erased: 4 files:";
        for (const std::wstring& file : files) {
            summary += L"\n\u2022 " + alias + file.substr(real.size()) +
                       L" \u2014 Windows and Program Files folders are protected";
        }
        ASSERT_EQ(answerer.seen().size(), 2u);
        EXPECT_EQ(answerer.seen()[1].text, summary);
        EXPECT_EQ(snapshotOf(real), before);
        testing_support::removeTree(real);
    }
}

// Between the Move and the answer to the question the file at a moved name
// changes: its folder is swapped for a link to another folder holding a file
// of the same name, or the file itself is replaced. The run erases neither
// and says why; nothing outside what was moved changes.
TEST_F(MoveTest, AFileReplacedBeforeTheAnswerIsLeftAndReported) {
    if (!testing_support::canMakeUnixLinks()) GTEST_SKIP() << "needs Wine's unix links to swap a folder for a link";
    struct Case {
        const wchar_t* name;
        bool swapFolder;
    } cases[] = {{L"folder-swapped", true}, {L"file-replaced", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.name)));
        const std::wstring root = folder / c.name;
        const std::wstring moved = root + L"\\moved";
        testing_support::writeFile(moved + L"\\same.txt", testing_support::patternBytes(4000, 1));
        testing_support::writeFile(root + L"\\other\\same.txt", testing_support::patternBytes(4000, 2));
        const TreeSnapshot otherBefore = snapshotOf(root + L"\\other");
        std::optional<testing_support::UnixLink> link;
        MessageBoxAnswerer answerer({IDYES});
        answerer.onShown = [&](const standin::SeenMessageBox&) {
            if (answerer.seen().size() != 1) return;
            if (c.swapFolder) {
                MoveFileExW(moved.c_str(), (root + L"\\moved-before").c_str(), 0);
                link.emplace(moved, root + L"\\other");
            } else {
                testing_support::writeFile(root + L"\\new.txt", testing_support::patternBytes(4000, 3));
                SetFileAttributesW((root + L"\\new.txt").c_str(), FILE_ATTRIBUTE_READONLY);
                MoveFileExW((root + L"\\new.txt").c_str(), (moved + L"\\same.txt").c_str(), MOVEFILE_REPLACE_EXISTING);
            }
        };

        (void)standin::putIntoPanel(plugin, {moved}, true);

        ASSERT_EQ(answerer.seen().size(), 2u);
        EXPECT_EQ(answerer.seen()[1].text, L"Securely erased: 0 files.\n\nNot erased: 1 file:\n\u2022 " + moved +
                                               L"\\same.txt \u2014 file was replaced after it was moved into the "
                                               L"panel; not wiped");
        EXPECT_EQ(snapshotOf(root + L"\\other"), otherBefore);
        if (c.swapFolder) {
            EXPECT_TRUE(link && link->made());
            EXPECT_EQ(testing_support::readFile(root + L"\\moved-before\\same.txt"),
                      testing_support::patternBytes(4000, 1));
        } else {
            EXPECT_EQ(testing_support::readFile(moved + L"\\same.txt"), testing_support::patternBytes(4000, 3));
            EXPECT_EQ(GetFileAttributesW((moved + L"\\same.txt").c_str()) & FILE_ATTRIBUTE_READONLY,
                      static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
        }
    }
}

// While the question is up a moved folder is renamed away and another folder
// (or a link to one) is put under its name, with an empty subfolder of the
// same name as the moved one's. Nothing of that other folder is removed or
// counted: a folder is removed only if it is the one handed over.
TEST_F(MoveTest, AFolderPutUnderAMovedFolderNameWhileAskedIsLeftAndNotCounted) {
    struct Case {
        const wchar_t* name;
        bool asLink;
    } cases[] = {{L"another-folder", false}, {L"a-link", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.name)));
        if (c.asLink && !testing_support::canMakeUnixLinks()) continue;
        const std::wstring root = folder / c.name;
        const std::wstring moved = root + L"\\moved";
        testing_support::writeFile(moved + L"\\f.txt", testing_support::patternBytes(2000, 1));
        testing_support::makeFolders(moved + L"\\empty");
        testing_support::makeFolders(root + L"\\other\\empty");
        const TreeSnapshot otherBefore = snapshotOf(root + L"\\other");
        std::optional<testing_support::UnixLink> link;
        MessageBoxAnswerer answerer({IDYES});
        answerer.onShown = [&](const standin::SeenMessageBox&) {
            if (answerer.seen().size() != 1) return;
            MoveFileExW(moved.c_str(), (root + L"\\moved-away").c_str(), 0);
            if (c.asLink) {
                link.emplace(moved, root + L"\\other");
            } else {
                MoveFileExW((root + L"\\other").c_str(), moved.c_str(), 0);
            }
        };

        (void)standin::putIntoPanel(plugin, {moved}, true);

        ASSERT_EQ(answerer.seen().size(), 2u);
        EXPECT_EQ(answerer.seen()[1].text, L"Securely erased: 0 files.\n\nNot erased: 1 file:\n\u2022 " + moved +
                                               L"\\f.txt \u2014 " + common::systemErrorText(ERROR_FILE_NOT_FOUND));
        EXPECT_EQ(snapshotOf(c.asLink ? root + L"\\other" : moved), otherBefore);
        EXPECT_EQ(testing_support::readFile(root + L"\\moved-away\\f.txt"), testing_support::patternBytes(2000, 1));
        EXPECT_TRUE(testing_support::exists(root + L"\\moved-away\\empty"));
    }
}

// A folder is known by what was under its name when the host handed it over
// (folders handed over before the first file, which tells where they lie,
// once that file arrives). Put in the place of a moved folder after the last
// hand-over, before the end of the Move, another folder and its empty
// subfolder are left alone and not counted.
TEST_F(MoveTest, AFolderSwappedInBeforeTheMoveEndsIsLeftAndNotCounted) {
    struct Case {
        const wchar_t* name;
        bool foldersFirst;  // the tree is handed over before the file, or after it
    } cases[] = {{L"folders-first", true}, {L"folders-last", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.name)));
        const std::wstring root = folder / c.name;
        const std::wstring tree = root + L"\\tree";
        const std::wstring file = root + L"\\f.txt";
        testing_support::makeFolders(tree + L"\\sub");
        testing_support::writeFile(file, testing_support::patternBytes(2000, 1));
        MessageBoxAnswerer answerer({IDYES});

        const std::vector<std::wstring> sources =
            c.foldersFirst ? std::vector<std::wstring>{tree, file} : std::vector<std::wstring>{file, tree};
        const std::vector<HostCall> calls = standin::putIntoPanel(plugin, sources, true, [&](const HostCall& call) {
            if (call.kind != HostCall::End) return;
            MoveFileExW(tree.c_str(), (root + L"\\tree-old").c_str(), 0);
            testing_support::makeFolders(tree + L"\\sub");
        });

        expectResults(calls, 0);
        ASSERT_EQ(answerer.seen().size(), 2u);
        EXPECT_EQ(answerer.seen()[1].text, L"Securely erased: 1 file.");
        EXPECT_EQ(testing_support::listFolder(root), (std::vector<std::wstring>{L"tree", L"tree-old"}));
        EXPECT_TRUE(testing_support::exists(tree + L"\\sub"));
        EXPECT_TRUE(testing_support::exists(root + L"\\tree-old\\sub"));
    }
}

// The end of a Move claims the erase before anything of it lets the host's
// messages through: a Put that the first of them starts (here posted just
// before the end notification) is turned away, and the file stays.
TEST_F(MoveTest, APutArrivingAsTheMoveEndsIsTurnedAwayAndTouchesNothing) {
    const std::wstring moved = folder / L"moved";
    const std::wstring other = folder / L"other.txt";
    testing_support::writeFile(moved + L"\\f.txt", testing_support::patternBytes(2000, 1));
    testing_support::makeFolders(moved + L"\\empty");
    testing_support::writeFile(other, testing_support::patternBytes(2000, 2));
    std::optional<int> innerResult;
    // Posted, the inner Put waits for whichever loop or pump handles the
    // thread's messages next, as the host's own messages do.
    testing_support::PostedMessages innerPut(false);
    innerPut.onHandled = [&] { innerResult = plugin.fsPutFileW(other.c_str(), L"\\other.txt", host::copyFlagMove); };
    MessageBoxAnswerer answerer({IDYES, IDYES});

    (void)standin::putIntoPanel(plugin, {moved}, true, [&](const HostCall& call) {
        if (call.kind == HostCall::End) innerPut.post();
    });

    ASSERT_TRUE(innerResult.has_value()) << "the end of the Move let no message through";
    EXPECT_EQ(*innerResult, host::FileUserAbort);
    ASSERT_EQ(answerer.seen().size(), 2u) << "the Move's question and summary, nothing for the inner Put";
    EXPECT_EQ(answerer.seen()[1].text, L"Securely erased: 1 file and 2 folders.");
    EXPECT_EQ(testing_support::listFolder(folder.path()), std::vector<std::wstring>{L"other.txt"});
    EXPECT_EQ(testing_support::readFile(other), testing_support::patternBytes(2000, 2));
}

// A name handed over that held no file then: a file renamed to it before
// the answer was never moved, and is left as it is.
TEST_F(MoveTest, AFileRenamedToAMovedNameThatHeldNothingIsLeftAndReported) {
    const std::wstring real = folder / L"d\\real.txt";
    const std::wstring ghost = folder / L"d\\ghost.txt";
    testing_support::writeFile(real, testing_support::patternBytes(3000, 1));
    MessageBoxAnswerer answerer({IDYES});
    answerer.onShown = [&](const standin::SeenMessageBox&) {
        if (answerer.seen().size() != 1) return;
        testing_support::writeFile(folder / L"other.txt", testing_support::patternBytes(3000, 2));
        MoveFileExW((folder / L"other.txt").c_str(), ghost.c_str(), 0);
    };

    plugin.fsStatusInfoW(L"\\", 0, 5);
    EXPECT_EQ(plugin.fsPutFileW(real.c_str(), L"\\d\\real.txt", 4), 0);
    EXPECT_EQ(plugin.fsPutFileW(ghost.c_str(), L"\\d\\ghost.txt", 4), 0);
    plugin.fsStatusInfoW(L"\\", 1, 5);

    ASSERT_EQ(answerer.seen().size(), 2u);
    EXPECT_EQ(answerer.seen()[1].text, L"Securely erased: 1 file.\n\nNot erased: 1 file:\n\u2022 " + ghost +
                                           L" \u2014 file was replaced after it was moved into the panel; not wiped");
    EXPECT_EQ(testing_support::listFolder(folder / L"d"), std::vector<std::wstring>{L"ghost.txt"});
    EXPECT_EQ(testing_support::readFile(ghost), testing_support::patternBytes(3000, 2));
}

TEST_F(MoveTest, MoveOutsideAnOperationAsksForTheOneFile) {
    testing_support::writeFile(folder / L"one.bin", testing_support::patternBytes(70000, 6));
    const std::wstring path = folder / L"one.bin";
    {
        MessageBoxAnswerer answerer({IDNO});
        EXPECT_EQ(plugin.fsPutFileW(path.c_str(), L"\\one.bin", 4), 5);
        ASSERT_EQ(answerer.seen().size(), 1u);
        batch::EraseRequest request;
        request.items = {{path, L"\\one.bin"}};
        EXPECT_EQ(answerer.seen()[0].text, batch::confirmationText(request));
        EXPECT_EQ(testing_support::readFile(path), testing_support::patternBytes(70000, 6));
    }
    {
        MessageBoxAnswerer answerer({IDYES});
        EXPECT_EQ(plugin.fsPutFileW(path.c_str(), L"\\one.bin", 4), 0);
        EXPECT_EQ(answerer.seen().size(), 1u);  // no summary after success
        EXPECT_FALSE(testing_support::exists(path));
        // The host shows the progress of this route.
        ASSERT_FALSE(progressRecorder.calls.empty());
        EXPECT_EQ(progressRecorder.calls.front().pluginNumber, pluginNumber);
        EXPECT_EQ(progressRecorder.calls.front().source, path);
        EXPECT_EQ(progressRecorder.calls.back().percent, 100);
    }
}

TEST_F(MoveTest, BadInputGivesDefinedResults) {
    const std::wstring longPath = L"C:\\" + std::wstring(32764, L'a');
    const std::string longAnsi(longPath.begin(), longPath.end());
    const std::string badAnsi = "C:\\\x81\x8d\x8f\x90\x9d\xff.txt";
    MessageBoxAnswerer answerer;

    // Inside an operation every kind of name is collected as passed; the end
    // finds none of these files and runs no erase on them.
    plugin.fsStatusInfoW(nullptr, 0, 5);
    plugin.fsStatusInfo(nullptr, 0, 5);
    EXPECT_EQ(plugin.fsPutFileW(nullptr, nullptr, 4), 0);
    EXPECT_EQ(plugin.fsPutFileW(L"", L"", 4), 0);
    EXPECT_EQ(plugin.fsPutFileW(longPath.c_str(), longPath.c_str(), 4), 0);
    EXPECT_EQ(plugin.fsPutFile(nullptr, nullptr, 4), 0);
    EXPECT_EQ(plugin.fsPutFile(badAnsi.c_str(), badAnsi.c_str(), 4), 0);
    EXPECT_EQ(plugin.fsPutFile(longAnsi.c_str(), "", 4), 0);
    EXPECT_EQ(plugin.fsMkDirW(nullptr), 1);
    EXPECT_EQ(plugin.fsMkDirW(L""), 1);
    EXPECT_EQ(plugin.fsMkDirW(longPath.c_str()), 1);
    EXPECT_EQ(plugin.fsMkDir(nullptr), 1);
    EXPECT_EQ(plugin.fsMkDir(badAnsi.c_str()), 1);
    EXPECT_TRUE(answerer.seen().empty());
    plugin.fsStatusInfo(nullptr, 1, 5);
    // Only the batch's own message that nothing could be found.
    ASSERT_EQ(answerer.seen().size(), 1u);
    EXPECT_EQ(answerer.seen()[0].style, static_cast<UINT>(MB_OK | MB_ICONERROR));

    // Copies with the same names: one notice, 5 every time.
    EXPECT_EQ(plugin.fsPutFileW(nullptr, nullptr, 0), 5);
    EXPECT_EQ(plugin.fsPutFileW(longPath.c_str(), nullptr, 0), 5);
    EXPECT_EQ(plugin.fsPutFile(badAnsi.c_str(), nullptr, 0), 5);
    ASSERT_EQ(answerer.seen().size(), 2u);
    EXPECT_EQ(answerer.seen()[1].text, copyNotice);

    // Outside an operation a moved name still needs the user's Yes (the
    // answerer presses No).
    EXPECT_EQ(plugin.fsPutFileW(longPath.c_str(), L"\\a", 4), 5);
    EXPECT_EQ(plugin.fsPutFile(badAnsi.c_str(), nullptr, 4), 5);
    EXPECT_EQ(answerer.seen().size(), 4u);
    plugin.fsGetDefRootName(nullptr, 260);
    plugin.fsStatusInfoW(nullptr, 1, 4);
}

TEST_F(MoveTest, CommandLineHostPrintsBoxesAndResults) {
    struct Case {
        std::wstring arguments;
        std::vector<std::string> expectedLines;
    } cases[] = {
        {L"root 5", {"FsGetDefRootName 5 -> \"Secu\""}},
        {L"exec \\ properties",
         {"message box \"Shredmoor\", MB_OK|MB_ICONINFORMATION, owner main window, pressed OK",
          "  | Shredmoor " SHREDMOOR_VERSION_TEXT, "FsExecuteFileW \"\\\" \"properties\" -> 0"}},
        {L"list \\x", {"FsFindFirstW \"\\x\" -> -1, last error 18"}},
        {L"--bogus root", {"unknown option --bogus"}},
    };
    const std::wstring program = standin::besideThisProgram(L"standin_host.exe");
    const std::wstring dll = standin::besideThisProgram(standin::shippedPluginName);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.arguments.begin(), c.arguments.end()));
        const std::wstring output = folder / L"out.txt";
        SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
        HANDLE file = CreateFileW(output.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0,
                                  nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        STARTUPINFOW startup = {};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = file;
        startup.hStdError = file;
        PROCESS_INFORMATION process = {};
        std::wstring commandLine = L"\"" + program + L"\" \"" + dll + L"\" " + c.arguments;
        ASSERT_TRUE(CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                   nullptr, &startup, &process));
        WaitForSingleObject(process.hProcess, 60000);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        CloseHandle(file);
        const std::vector<std::uint8_t> bytes = testing_support::readFile(output);
        const std::string text(bytes.begin(), bytes.end());
        for (const std::string& line : c.expectedLines) {
            EXPECT_NE(text.find(line + "\n"), std::string::npos) << line << "\nin:\n" << text;
        }
    }
}

// Names that end in a dot or a blank are legal on NTFS (through the long path
// form) and everyday on Linux; Wine spells their final paths without the dot
// or the blank, the very text of a look-alike beside them. Each moved one is
// erased, files and folders; the look-alikes and a copy of the tree stay byte
// for byte. A unix link given such a name that leads to its look-alike
// (which Wine opens as the look-alike), or one in such a folder that leads
// into the folder's look-alike, is no entry of its own and stays, and so
// does what it leads to. A name that no Windows call can open (Linux
// allows '?', '|') keeps the system's answer, and its folder stays.
TEST_F(MoveTest, NamesEndingInADotOrABlankAreErasedBesideTheirLookAlikes) {
    using testing_support::listFolder;
    using testing_support::patternBytes;
    using testing_support::readFile;
    using testing_support::writeFile;
    const std::vector<std::wstring> oddFiles = {L"notes.", L"draft ", L"x..", L"v1.\\inner.txt", L"v2 \\deep."};
    const std::vector<std::wstring> lookAlikes = {L"notes", L"draft", L"x", L"v1\\inner.txt", L"v2\\deep"};
    const std::wstring odd = folder / L"odd";
    const std::wstring copy = folder / L"copy";
    for (std::size_t i = 0; i < oddFiles.size(); ++i) {
        writeFile(odd + L"\\" + oddFiles[i], patternBytes(3000 + i, static_cast<std::uint8_t>(i)));
        writeFile(copy + L"\\" + oddFiles[i], patternBytes(3000 + i, static_cast<std::uint8_t>(i)));
        writeFile(odd + L"\\" + lookAlikes[i], patternBytes(2000 + i, static_cast<std::uint8_t>(i + 10)));
    }
    // Made on the Linux side: a name no Windows call opens, in v1.; a link
    // named "alias." leading to its look-alike; and in v3., a link leading
    // to the file of the same name in its look-alike v3, which Wine spells
    // as it spells v3.
    writeFile(odd + L"\\alias", patternBytes(700, 20));
    writeFile(odd + L"\\v3\\twin.txt", patternBytes(800, 21));
    testing_support::makeFolders(odd + L"\\v3.");
    const bool onLinux = testing_support::canMakeUnixLinks();
    std::optional<testing_support::UnixLink> alias;
    std::optional<testing_support::UnixLink> twin;
    std::vector<std::wstring> sources = {odd + L"\\notes.", odd + L"\\draft ", odd + L"\\x..", odd + L"\\v1.",
                                         odd + L"\\v2 "};
    if (onLinux) {
        ASSERT_TRUE(testing_support::makeFileOnLinuxSide(odd + L"\\v1.", "q?x|", "kept"));
        alias.emplace(odd + L"\\alias.", odd + L"\\alias");
        twin.emplace(odd + L"\\v3.\\twin.txt", odd + L"\\v3\\twin.txt");
        sources.insert(sources.begin(), odd + L"\\alias.");
        sources.push_back(odd + L"\\v3.");
    }

    MessageBoxAnswerer answerer({IDYES});
    (void)standin::putIntoPanel(plugin, sources, true);

    batch::WipeTally tally;
    tally.erasedFiles = 5;
    tally.removedFolders = onLinux ? 1 : 2;
    std::vector<std::wstring> left = {L"alias", L"draft", L"notes", L"v1", L"v2", L"v3", L"v3.", L"x"};
    if (onLinux) {
        tally.addNotErased(odd + L"\\alias.", common::texts::linkElsewhereReason);
        tally.addNotErased(odd + L"\\v1.\\q?x|", common::systemErrorText(ERROR_INVALID_NAME));
        tally.addNotErased(odd + L"\\v3.\\twin.txt", common::texts::linkElsewhereReason);
        left.insert(left.end(), {L"alias.", L"v1."});
        std::sort(left.begin(), left.end());
    }
    ASSERT_EQ(answerer.seen().size(), 2u);
    EXPECT_EQ(answerer.seen()[1].text, batch::summaryText(tally));
    EXPECT_EQ(listFolder(odd), left);
    if (onLinux) {
        EXPECT_EQ(listFolder(odd + L"\\v1."), std::vector<std::wstring>{L"q?x|"});
        EXPECT_EQ(listFolder(odd + L"\\v3."), std::vector<std::wstring>{L"twin.txt"});
    }
    EXPECT_EQ(readFile(odd + L"\\alias"), patternBytes(700, 20));
    EXPECT_EQ(readFile(odd + L"\\v3\\twin.txt"), patternBytes(800, 21));
    for (std::size_t i = 0; i < oddFiles.size(); ++i) {
        SCOPED_TRACE(testing::PrintToString(oddFiles[i]));
        EXPECT_EQ(readFile(odd + L"\\" + lookAlikes[i]), patternBytes(2000 + i, static_cast<std::uint8_t>(i + 10)));
        EXPECT_EQ(readFile(copy + L"\\" + oddFiles[i]), patternBytes(3000 + i, static_cast<std::uint8_t>(i)));
    }
}

// A folder inside the moved one vanishes while the question is up: every
// file below it, at any depth, is listed with what its own open says.
TEST_F(MoveTest, FilesBelowAFolderThatVanishedArePathNotFound) {
    using testing_support::patternBytes;
    const std::wstring moved = folder / L"moved";
    testing_support::writeFile(moved + L"\\b\\one.txt", patternBytes(100, 1));
    testing_support::writeFile(moved + L"\\b\\c\\two.txt", patternBytes(200, 2));
    MessageBoxAnswerer answerer({IDYES});
    answerer.onShown = [&](const standin::SeenMessageBox&) {
        if (answerer.seen().size() == 1) MoveFileExW((moved + L"\\b").c_str(), (folder / L"away").c_str(), 0);
    };

    (void)standin::putIntoPanel(plugin, {moved}, true);

    batch::WipeTally tally;
    tally.removedFolders = 1;
    const std::wstring pathNotFound = common::systemErrorText(ERROR_PATH_NOT_FOUND);
    tally.addNotErased(moved + L"\\b\\one.txt", pathNotFound);
    tally.addNotErased(moved + L"\\b\\c\\two.txt", pathNotFound);
    ASSERT_EQ(answerer.seen().size(), 2u);
    EXPECT_EQ(answerer.seen()[1].text, batch::summaryText(tally));
    EXPECT_EQ(testing_support::readFile(folder / L"away\\one.txt"), patternBytes(100, 1));
    EXPECT_EQ(testing_support::readFile(folder / L"away\\c\\two.txt"), patternBytes(200, 2));
}
