// The last step of every erase, through the handle the checks were made on:
// three random names in the item's own folder, then one removal, counted
// only when the name is really gone; and the checks of a folder before the
// folder phase removes it.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <memory>
#include <optional>

#include "batch/progress_outlets.h"
#include "common/handle.h"
#include "common/system_text.h"
#include "common/texts.h"
#include "engine/handles.h"
#include "engine/held.h"
#include "engine/item_checks.h"
#include "engine/overwrite.h"
#include "engine/paths.h"
#include "engine/scramble.h"
#include "engine/wipe_file.h"
#include "tests/engine_fakes.h"
#include "tests/support/identity_of.h"
#include "tests/support/temp_folder.h"
#include "tests/support/unix_links.h"
#include "tests/wipe_fixture.h"

namespace {

using engine_fakes::randomLog;
using engine_fakes::changeLog;
using testing_support::listFolder;
using testing_support::patternBytes;
using testing_support::readFile;
using testing_support::writeFile;

constexpr std::wstring_view alphabet = L"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

bool fromAlphabet(std::wstring_view name) { return name.find_first_not_of(alphabet) == std::wstring_view::npos; }

std::vector<std::uint8_t> fixedBytes;
NTSTATUS WINAPI fixedRandomSource(BCRYPT_ALG_HANDLE, PUCHAR buffer, ULONG size, ULONG) {
    for (ULONG i = 0; i < size; ++i) buffer[i] = fixedBytes[i % fixedBytes.size()];
    return 0;
}
NTSTATUS WINAPI failingRandomSource(BCRYPT_ALG_HANDLE, PUCHAR, ULONG, ULONG) {
    return static_cast<NTSTATUS>(0xC0000001);
}

TEST(RandomNameTest, MapsEachRandomByteToOneCharacterOfTheAlphabet) {
    engine_fakes::SeamGuard guard;
    for (std::size_t length : {0u, 1u, 5u, 40u}) {
        SCOPED_TRACE(length);
        const std::wstring name = engine::randomName(length);
        EXPECT_EQ(name.size(), length == 0 ? 1 : length);
        EXPECT_TRUE(fromAlphabet(name)) << testing::PrintToString(name);
        EXPECT_EQ(randomLog.sizes.back(), length == 0 ? 1u : length) << "exactly one byte per character";
    }
    engine::seam::calls.randomSource = fixedRandomSource;
    fixedBytes = {0, 25, 26, 35, 36, 71, 255, 252};
    EXPECT_EQ(engine::randomName(8), L"AZ09A9DA");
    engine::seam::calls.randomSource = failingRandomSource;
    EXPECT_EQ(engine::randomName(4), L"AAAA");
}

// Renaming an item to its own name (letter case ignored, as the file system
// compares names) changes nothing on the disk: every new name differs from
// the one it replaces, also when the draw gives that very name.
TEST(RandomNameTest, EveryNewNameDiffersFromTheOneItReplaces) {
    engine_fakes::SeamGuard guard;
    struct Case {
        const wchar_t* name;
        std::vector<std::uint8_t> bytes;  // every draw; empty: the source fails (all A)
        std::vector<std::wstring> names;  // the three it takes
    } cases[] = {
        {L"q", {16}, {L"R", L"Q", L"R"}},
        {L"a", {}, {L"B", L"A", L"B"}},
        {L"Z9", {25, 35}, {L"09", L"Z9", L"09"}},
        {L"ab", {0}, {L"AA", L"BA", L"AA"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.name)));
        fixedBytes = c.bytes;
        engine::seam::calls.randomSource = c.bytes.empty() ? failingRandomSource : fixedRandomSource;
        std::wstring current = c.name;
        std::vector<std::wstring> taken;
        for (int i = 0; i < engine::renameCount; ++i) {
            current = engine::randomNameOtherThan(current.size(), current);
            taken.push_back(current);
        }
        EXPECT_EQ(taken, c.names);
    }
}

class HeldTest : public WipeFixture {
protected:
    // The folder phase's treatment of one folder: checked, its attributes
    // cleared, renamed and removed; true when it is really gone. refused: why
    // its check kept it, empty when it passed.
    bool removeFolder(const std::wstring& path, const engine::FileIdentity& captured = {},
                      std::wstring* refused = nullptr) {
        engine::EraseRun run = engine::startEraseRun();
        engine::Outcome<engine::HeldItem> held = engine::checkFolder(engine::toLongPath(path), captured, run);
        if (refused != nullptr) *refused = held ? std::wstring() : held.failure().reason;
        if (!held) return false;
        held->clearAttributesInTheWay();
        return static_cast<bool>(held->scrambleAndRemove());
    }

    // The names the item took went through names of the given length in its
    // own folder; where the folder's handle was refused, by the folder's path.
    void expectNamesInFolder(const std::wstring& itemFolder, std::size_t nameLength) {
        const std::wstring ntFolder = L"\\??\\" + std::wstring(engine::withoutLongPrefix(engine::toLongPath(itemFolder)));
        for (const engine_fakes::Change& change : changeLog.changes) {
            if (change.kind != FileRenameInfo || !change.succeeded) continue;
            if (!change.relative) {
                EXPECT_EQ(engine::parentFolderOf(change.newName), engine::parentFolderOf(ntFolder + L"\\x"));
            }
        }
        const std::vector<std::wstring> names = engine_fakes::renamedTo();
        ASSERT_EQ(names.size(), 3u);
        for (const std::wstring& name : names) {
            EXPECT_EQ(name.size(), nameLength);
            EXPECT_TRUE(fromAlphabet(name)) << testing::PrintToString(name);
        }
    }
};

TEST_F(HeldTest, AFileTakesThreeSameLengthNamesInItsFolderAndGoesUnderTheLast) {
    writeFile(folder / L"a\\report.docx", patternBytes(300, 1));
    writeFile(folder / L"a\\beside.txt", patternBytes(50, 2));

    EXPECT_EQ(wipe(folder / L"a\\report.docx"), engine::FileEraseResult::Erased);
    EXPECT_EQ(reason, L"");
    expectNamesInFolder(folder / L"a", 11);
    EXPECT_EQ(listFolder(folder / L"a"), std::vector<std::wstring>{L"beside.txt"});
    EXPECT_TRUE(readFile(folder / L"a\\beside.txt") == patternBytes(50, 2));
}

// A held file whose attributes were cleared gets them back when it is let go
// before its erase began (a memory failure on the way unwinds through it);
// once the erase has begun to write, they stay cleared for the removal.
TEST_F(HeldTest, ClearedAttributesComeBackUnlessTheEraseCommitted) {
    struct Case {
        const char* what;
        bool commits;
        DWORD after;
    } cases[] = {
        {"let go before its erase began", false, FILE_ATTRIBUTE_READONLY},
        {"its erase began to write", true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::wstring path = folder / L"kept.txt";
        writeFile(path, patternBytes(10, 1));
        ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY));
        {
            engine::EraseRun run = engine::startEraseRun();
            engine::Outcome<engine::HeldItem> held = engine::checkFile(path, {}, run);
            ASSERT_TRUE(held) << testing::PrintToString(held.failure().reason);
            held->clearAttributesInTheWay();
            EXPECT_EQ(GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
            if (c.commits) held->keepAttributesCleared();
        }
        EXPECT_EQ(GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_READONLY, c.after);
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        ASSERT_TRUE(DeleteFileW(path.c_str()));
    }
}

TEST_F(HeldTest, FailedRenamesAreSilentAndTheFileGoesUnderItsOwnName) {
    writeFile(folder / L"x.bin", patternBytes(10, 1));
    changeLog.failRenames = true;

    EXPECT_EQ(wipe(folder / L"x.bin"), engine::FileEraseResult::Erased);
    EXPECT_EQ(reason, L"");
    EXPECT_TRUE(engine_fakes::renamedTo().empty());
    EXPECT_TRUE(listFolder(folder.path()).empty());
}

// The folder phase's checks, on the folder's own handle: it goes only when it
// is still the folder captured under its name, lies nowhere protected, and
// is empty or a link; a link goes as a link, without names.
TEST_F(HeldTest, AFolderGoesOnlyWhenItIsTheOneCapturedAndEmptyOrALink) {
    const std::wstring notEmpty = common::systemErrorText(ERROR_DIR_NOT_EMPTY);
    enum Shape { Empty, HoldsAFile, HoldsAHiddenFile, HoldsAFolder, AFileNow, Replaced, ALink, NothingThen };
    struct Case {
        const char* name;
        Shape shape;
        DWORD attributes;
        bool removed;
        std::size_t names;
        std::wstring refused;  // why its check kept it
    } cases[] = {
        {"an empty folder", Empty, FILE_ATTRIBUTE_DIRECTORY, true, 3, L""},
        {"an empty read-only, hidden folder", Empty, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN, true, 3, L""},
        {"a folder that holds a file", HoldsAFile, FILE_ATTRIBUTE_DIRECTORY, false, 0, notEmpty},
        {"a folder that holds a hidden, system file", HoldsAHiddenFile, FILE_ATTRIBUTE_DIRECTORY, false, 0, notEmpty},
        {"a folder that holds an empty folder", HoldsAFolder, FILE_ATTRIBUTE_DIRECTORY, false, 0, notEmpty},
        {"a file under the folder's name now", AFileNow, FILE_ATTRIBUTE_NORMAL, false, 0,
         common::texts::replacedReason},
        {"another folder put under its name", Replaced, FILE_ATTRIBUTE_DIRECTORY, false, 0,
         common::texts::replacedReason},
        {"nothing was there when it was captured", NothingThen, FILE_ATTRIBUTE_DIRECTORY, false, 0,
         common::texts::replacedReason},
        {"a folder link", ALink, FILE_ATTRIBUTE_DIRECTORY, true, 0, L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring path = folder / L"moved";
        engine::FileIdentity captured;
        if (c.shape == NothingThen) {
            captured = testing_support::identityOf(path);
            ASSERT_TRUE(captured.nothingThere);
        }
        if (c.shape == AFileNow) {
            writeFile(path, patternBytes(10, 1));
        } else {
            testing_support::makeFolders(path);
        }
        if (c.shape == HoldsAFile || c.shape == HoldsAHiddenFile) writeFile(path + L"\\keep.txt", patternBytes(20, 4));
        if (c.shape == HoldsAHiddenFile) {
            SetFileAttributesW((path + L"\\keep.txt").c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
        }
        if (c.shape == HoldsAFolder) testing_support::makeFolders(path + L"\\sub");
        if (c.shape != NothingThen) captured = testing_support::identityOf(path);
        if (c.shape == Replaced) {
            testing_support::makeFolders(folder / L"other");
            ASSERT_TRUE(RemoveDirectoryW(path.c_str()));
            ASSERT_TRUE(MoveFileW((folder / L"other").c_str(), path.c_str()));
        }
        if (c.shape == ALink) {
            // A real link's target is never listed; the stand-in is empty so
            // that the platform here can remove it.
            engine_fakes::fakeItem(path, FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT,
                                   IO_REPARSE_TAG_MOUNT_POINT);
        }
        if (c.attributes != FILE_ATTRIBUTE_DIRECTORY && c.attributes != FILE_ATTRIBUTE_NORMAL) {
            SetFileAttributesW(path.c_str(), c.attributes);
        }
        changeLog = {};

        std::wstring refused;
        EXPECT_EQ(removeFolder(path, captured, &refused), c.removed);
        EXPECT_EQ(refused, c.refused);
        EXPECT_EQ(testing_support::exists(path), !c.removed && !listFolder(folder.path()).empty());
        EXPECT_EQ(engine_fakes::renamedTo().size(), c.names);
        if (!c.removed) {
            EXPECT_TRUE(changeLog.changes.empty()) << "nothing about a folder kept changes";
            EXPECT_EQ(listFolder(folder.path()), std::vector<std::wstring>{L"moved"});
        } else {
            EXPECT_TRUE(listFolder(folder.path()).empty());
        }
        engine_fakes::itemLog.items.clear();
        testing_support::removeTree(path);
    }
}

// A folder whose removal reports success and stays (the removal refused as
// the last handle closes, as Wine does when the drive refuses it) is not
// counted as removed.
TEST_F(HeldTest, AFolderThatStaysAfterItsRemovalIsNotRemoved) {
    testing_support::makeFolders(folder / L"stays");
    // Another program's look at the folder, which keeps the removal pending.
    const common::UniqueFile holder(CreateFileW((folder / L"stays").c_str(), FILE_READ_ATTRIBUTES,
                                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    ASSERT_TRUE(holder);
    changeLog.refusePosixRemoval = true;

    EXPECT_FALSE(removeFolder(folder / L"stays"));
    const std::vector<std::wstring> left = listFolder(folder.path());
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left.front(), engine_fakes::renamedTo().back());
}

// Another program replaces the folder's parent while the folder is renamed:
// under Wine a rename through the folder's handle would go by the name it
// was opened by, through the link now in its way, and so does the reopen of
// the handle for the removal. The reopen is shown to reach the folder held,
// and each rename is preceded by a look that the name still leads to it;
// the folder phase stops at whichever tells first, and what the link leads
// to stays as it was.
TEST_F(HeldTest, AParentReplacedBeforeTheRenamesStopsTheFolderPhaseForThatFolder) {
    if (!testing_support::canMakeUnixLinks()) GTEST_SKIP() << "needs Wine's unix links";
    const std::wstring parent = folder / L"parent";
    testing_support::makeFolders(parent + L"\\empty");
    testing_support::makeFolders(folder / L"victim\\empty");
    engine::EraseRun run = engine::startEraseRun();
    engine::Outcome<engine::HeldItem> checked = engine::checkFolder(
        engine::toLongPath(parent + L"\\empty"), testing_support::identityOf(parent + L"\\empty"), run);
    std::optional<engine::HeldItem> held;
    if (checked) held.emplace(std::move(*checked));
    ASSERT_TRUE(held);
    // From the Linux side, past the parent held without delete sharing (on
    // Windows it could not be renamed at all).
    ASSERT_TRUE(testing_support::renameOnLinuxSide(parent, folder / L"away"));
    testing_support::UnixLink link(parent, folder / L"victim");
    ASSERT_TRUE(link.made());
    changeLog = {};

    const engine::Outcome<void> removal = held->scrambleAndRemove();
    EXPECT_FALSE(removal);
    EXPECT_EQ(removal.failure().reason,
              held->reachedElsewhere() ? common::texts::replacedReason : common::texts::folderChangedText);
    EXPECT_TRUE(engine_fakes::renamedTo().empty());
    EXPECT_TRUE(changeLog.changes.empty());
    EXPECT_EQ(listFolder(folder / L"victim"), std::vector<std::wstring>{L"empty"});
    EXPECT_EQ(listFolder(folder / L"away"), std::vector<std::wstring>{L"empty"});
}

// A folder that stays (its removal refused, or its name led elsewhere before
// a rename) keeps the attributes it had: the folder phase cleared them only
// to remove it.
TEST_F(HeldTest, AFolderThatStaysKeepsItsAttributes) {
    constexpr DWORD inTheWay = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    struct Case {
        const char* what;
        bool refuseRemoval;
        bool renameAway;
    } cases[] = {
        {"removal refused", true, false},
        {"renamed away by another program before the first rename", false, true},
    };
    // Wine sets read-only by the name it recorded at the open, which is gone
    // in both cases; hidden and system go through the handle, as every bit
    // does on Windows.
    constexpr DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    // Wine keeps them in extended attributes, which not every file system
    // under it has (the 32-bit suite's emulated machine).
    testing_support::makeFolders(folder / L"probe");
    SetFileAttributesW((folder / L"probe").c_str(), kept);
    const bool keepsThem = (GetFileAttributesW((folder / L"probe").c_str()) & kept) == kept;
    SetFileAttributesW((folder / L"probe").c_str(), FILE_ATTRIBUTE_NORMAL);
    testing_support::removeTree(folder / L"probe");
    if (!keepsThem) GTEST_SKIP() << "this file system keeps no hidden or system attribute";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::wstring path = folder / L"stays";
        testing_support::makeFolders(path);
        ASSERT_TRUE(SetFileAttributesW(path.c_str(), inTheWay));
        engine::EraseRun run = engine::startEraseRun();
        engine::Outcome<engine::HeldItem> checked = engine::checkFolder(engine::toLongPath(path), {}, run);
        std::optional<engine::HeldItem> held;
        if (checked) held.emplace(std::move(*checked));
        ASSERT_TRUE(held);
        held->clearAttributesInTheWay();
        changeLog = {};
        changeLog.failRemovals = c.refuseRemoval;
        if (c.renameAway) {
            ASSERT_TRUE(MoveFileW(path.c_str(), (folder / L"moved").c_str()));
        }

        EXPECT_FALSE(held->scrambleAndRemove());
        // Under whatever name it has now.
        const std::vector<std::wstring> left = listFolder(folder.path());
        ASSERT_EQ(left.size(), 1u);
        const std::wstring now = folder / left.front();
        const DWORD attributes = GetFileAttributesW(now.c_str());
        ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
        EXPECT_EQ(attributes & kept, kept);
        held.reset();
        run.releaseFolder();
        SetFileAttributesW(now.c_str(), FILE_ATTRIBUTE_NORMAL);
        testing_support::removeTree(now);
    }
}

}  // namespace

namespace {

// The folder phase as the files: the handle reopened for a folder's removal
// is shown to be the folder checked, and each rename is confirmed after it
// too. A reopen that reached another folder changes nothing of either; a
// rename that went elsewhere stops the renames and leaves the removal, and
// both say why.
TEST_F(HeldTest, AFolderWhoseReopenOrRenameWentElsewhereStays) {
    constexpr DWORD hiddenSystem = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    struct Case {
        const char* name;
        bool reopenElsewhere;
        std::wstring failure;
        std::size_t renames;
    } cases[] = {
        {"the removal's reopen", true, common::texts::replacedReason, 0},
        {"a rename", false, common::texts::folderChangedText, 1},
    };
    const std::wstring other = folder / L"elsewhere";
    testing_support::makeFolders(other);
    ASSERT_TRUE(SetFileAttributesW(other.c_str(), hiddenSystem));
    const DWORD otherAttributes = GetFileAttributesW(other.c_str());
    const std::uint64_t otherIndex = engine_fakes::indexOfPath(other);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring chosen = folder / L"chosen";
        testing_support::makeFolders(chosen);
        ASSERT_TRUE(SetFileAttributesW(chosen.c_str(), FILE_ATTRIBUTE_HIDDEN));
        const DWORD chosenAttributes = GetFileAttributesW(chosen.c_str());
        changeLog = {};
        engine_fakes::reopenLog = {c.reopenElsewhere ? engine_fakes::Reopen::Removal : engine_fakes::Reopen::None,
                                   other, 0};
        engine_fakes::renamesLandIn = c.reopenElsewhere ? L"" : other;

        engine::EraseRun run = engine::startEraseRun();
        engine::Outcome<engine::HeldItem> checked =
            engine::checkFolder(engine::toLongPath(chosen), testing_support::identityOf(chosen), run);
        std::optional<engine::HeldItem> held;
        if (checked) held.emplace(std::move(*checked));
        ASSERT_TRUE(held);
        held->clearAttributesInTheWay();
        const engine::Outcome<void> removal = held->scrambleAndRemove();
        const bool replaced = held->reachedElsewhere();
        held.reset();

        EXPECT_FALSE(removal);
        EXPECT_EQ(replaced, c.reopenElsewhere);
        EXPECT_EQ(removal.failure().reason, c.failure);
        EXPECT_EQ(engine_fakes::renamedTo().size(), c.renames);
        for (const engine_fakes::Change& change : changeLog.changes) {
            EXPECT_NE(change.itemIndex, otherIndex) << "a change went through the other folder";
            EXPECT_NE(change.kind, FileDispositionInfo);
        }
        EXPECT_EQ(GetFileAttributesW(other.c_str()), otherAttributes);
        if (c.reopenElsewhere) {
            EXPECT_TRUE(listFolder(other).empty());
            EXPECT_EQ(GetFileAttributesW(chosen.c_str()), chosenAttributes) << "handed back as found";
        } else {
            // Renamed once, into the other folder, and left there.
            EXPECT_EQ(listFolder(other), engine_fakes::renamedTo());
            EXPECT_FALSE(testing_support::exists(chosen));
            testing_support::removeTree(other + L"\\" + engine_fakes::renamedTo().front());
        }
        RemoveDirectoryW(chosen.c_str());
    }
}

}  // namespace
