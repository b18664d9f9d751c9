// The last step of every erase: three random names in the item's own folder,
// then one removal under the name the item bears at that moment.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/overwrite.h"
#include "engine/paths.h"
#include "engine/scramble.h"
#include "tests/engine_fakes.h"
#include "tests/support/temp_folder.h"

namespace {

using engine_fakes::randomLog;
using engine_fakes::removalLog;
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

class ScrambleTest : public testing::Test {
protected:
    engine_fakes::SeamGuard guard;
    testing_support::TempFolder folder;
    std::wstring reason = L"untouched";

    // The three renames went from the item's path through names of the given
    // length in its folder, each starting where the last one ended.
    void expectRenameChain(const std::wstring& longPath, std::size_t nameLength) {
        const std::wstring folderPart = longPath.substr(0, longPath.rfind(L'\\') + 1);
        ASSERT_EQ(removalLog.moves.size(), 3u);
        std::wstring current = longPath;
        for (const engine_fakes::Move& move : removalLog.moves) {
            EXPECT_EQ(move.from, current);
            EXPECT_EQ(move.flags, 0u);
            ASSERT_EQ(move.to.substr(0, folderPart.size()), folderPart);
            const std::wstring name = move.to.substr(folderPart.size());
            EXPECT_EQ(name.size(), nameLength);
            EXPECT_TRUE(fromAlphabet(name)) << testing::PrintToString(name);
            current = move.to;
        }
    }
};

TEST_F(ScrambleTest, AFileTakesThreeSameLengthNamesAndIsDeletedUnderTheLast) {
    writeFile(folder / L"a\\report.docx", patternBytes(300, 1));
    writeFile(folder / L"a\\beside.txt", patternBytes(50, 2));
    const std::wstring longPath = engine::toLongPath(folder / L"a\\report.docx");

    EXPECT_TRUE(engine::scrambleRenameAndDelete(longPath, false, reason));
    EXPECT_EQ(reason, L"untouched");
    expectRenameChain(longPath, 11);
    EXPECT_EQ(removalLog.deletes, std::vector<std::wstring>{removalLog.moves.back().to});
    EXPECT_EQ(listFolder(folder / L"a"), std::vector<std::wstring>{L"beside.txt"});
    EXPECT_TRUE(readFile(folder / L"a\\beside.txt") == patternBytes(50, 2));
}

// Renaming an item to its own name (letter case ignored, as the file system
// compares names) changes nothing on the disk: every new name differs from
// the one it replaces, also when the draw gives that very name.
TEST_F(ScrambleTest, EveryNewNameDiffersFromTheOneItReplaces) {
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
        writeFile(folder / c.name, patternBytes(10, 1));
        fixedBytes = c.bytes;
        engine::seam::calls.randomSource = c.bytes.empty() ? failingRandomSource : fixedRandomSource;
        removalLog = {};
        const std::wstring longPath = engine::toLongPath(folder / c.name);

        EXPECT_TRUE(engine::scrambleRenameAndDelete(longPath, false, reason));
        expectRenameChain(longPath, std::wstring(c.name).size());
        std::vector<std::wstring> taken;
        for (const engine_fakes::Move& move : removalLog.moves) taken.push_back(move.to.substr(move.to.rfind(L'\\') + 1));
        EXPECT_EQ(taken, c.names);
        EXPECT_TRUE(listFolder(folder.path()).empty());
    }
}

TEST_F(ScrambleTest, FailedRenamesAreSilentAndTheItemIsRemovedUnderItsOwnName) {
    writeFile(folder / L"x.bin", patternBytes(10, 1));
    const std::wstring longPath = engine::toLongPath(folder / L"x.bin");
    removalLog.failMoves = true;

    EXPECT_TRUE(engine::scrambleRenameAndDelete(longPath, false, reason));
    EXPECT_EQ(reason, L"untouched");
    ASSERT_EQ(removalLog.moves.size(), 3u);
    for (const engine_fakes::Move& move : removalLog.moves) EXPECT_EQ(move.from, longPath);
    EXPECT_EQ(removalLog.deletes, std::vector<std::wstring>{longPath});
    EXPECT_TRUE(listFolder(folder.path()).empty());
}

TEST_F(ScrambleTest, AFailedRemovalLeavesTheItemUnderItsLastRandomName) {
    writeFile(folder / L"x.bin", patternBytes(10, 1));
    const std::wstring longPath = engine::toLongPath(folder / L"x.bin");
    removalLog.failDeletes = true;
    removalLog.failCode = ERROR_ACCESS_DENIED;

    EXPECT_FALSE(engine::scrambleRenameAndDelete(longPath, false, reason));
    EXPECT_EQ(reason, L"cannot delete: " + engine::systemErrorText(ERROR_ACCESS_DENIED));
    expectRenameChain(longPath, 5);
    const std::wstring lastName = removalLog.moves.back().to.substr(longPath.size() - 5);
    EXPECT_EQ(listFolder(folder.path()), std::vector<std::wstring>{lastName});
    EXPECT_TRUE(readFile(folder / lastName) == patternBytes(10, 1));
}

TEST_F(ScrambleTest, FoldersAreRemovedOnlyWhenEmpty) {
    testing_support::makeFolders(folder / L"empty");
    writeFile(folder / L"full\\keep.txt", patternBytes(20, 4));

    const std::wstring emptyPath = engine::toLongPath(folder / L"empty");
    EXPECT_TRUE(engine::scrambleRenameAndDelete(emptyPath, true, reason));
    EXPECT_EQ(reason, L"untouched");
    expectRenameChain(emptyPath, 5);
    EXPECT_TRUE(removalLog.deletes.empty()) << "folders are not deleted as files";

    removalLog = {};
    const std::wstring fullPath = engine::toLongPath(folder / L"full");
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(engine::scrambleRenameAndDelete(fullPath, true, reason));
    EXPECT_EQ(reason, L"cannot delete: " + engine::systemErrorText(ERROR_DIR_NOT_EMPTY));
    expectRenameChain(fullPath, 4);
    const std::wstring lastName = removalLog.moves.back().to.substr(fullPath.size() - 4);
    EXPECT_EQ(listFolder(folder.path()), std::vector<std::wstring>{lastName});
    EXPECT_TRUE(readFile(folder / (lastName + L"\\keep.txt")) == patternBytes(20, 4));
}

TEST_F(ScrambleTest, APathEndingInABackslashGetsOneCharacterNamesBelowIt) {
    testing_support::makeFolders(folder / L"sub");
    const std::wstring longPath = engine::toLongPath(folder / L"sub\\");
    removalLog.failMoves = true;

    EXPECT_TRUE(engine::scrambleRenameAndDelete(longPath, true, reason));
    ASSERT_EQ(removalLog.moves.size(), 3u);
    for (const engine_fakes::Move& move : removalLog.moves) {
        EXPECT_EQ(move.to.size(), longPath.size() + 1);
        EXPECT_EQ(move.to.substr(0, longPath.size()), longPath);
    }
    EXPECT_TRUE(listFolder(folder.path()).empty());
}

}  // namespace
