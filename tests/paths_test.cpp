// Path text: a wrong answer here either erases a system file or makes every
// file unreachable.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/paths.h"

namespace {

TEST(ToLongPathTest, PrefixesLocalAndNetworkPathsAndKeepsLongOnes) {
    struct Case {
        const wchar_t* path;
        const wchar_t* expected;
    } cases[] = {
        {L"C:\\dir\\x", L"\\\\?\\C:\\dir\\x"},
        {L"c:\\Dir\\..\\.\\x\\", L"\\\\?\\c:\\Dir\\..\\.\\x\\"},
        {L"\\\\server\\share\\x", L"\\\\?\\UNC\\server\\share\\x"},
        {L"\\\\\\x", L"\\\\?\\UNC\\\\x"},
        {L"\\\\?\\C:\\x", L"\\\\?\\C:\\x"},
        {L"\\\\?\\UNC\\server\\share", L"\\\\?\\UNC\\server\\share"},
        {L"relative\\x", L"\\\\?\\relative\\x"},
        {L"", L"\\\\?\\"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(engine::toLongPath(c.path), c.expected);
    }
}

// For a network path the result, UNC\s\x, is not a path that can be opened; plainFinalPath is the
// one that restores the leading backslashes.
TEST(WithoutLongPrefixTest, StripsOnlyTheFourPrefixCharacters) {
    EXPECT_EQ(engine::withoutLongPrefix(L"\\\\?\\C:\\x"), L"C:\\x");
    EXPECT_EQ(engine::withoutLongPrefix(L"\\\\?\\UNC\\s\\x"), L"UNC\\s\\x");
    EXPECT_EQ(engine::withoutLongPrefix(L"C:\\x"), L"C:\\x");
    EXPECT_EQ(engine::withoutLongPrefix(L"\\\\server\\x"), L"\\\\server\\x");
}

TEST(PlainFinalPathTest, DropsOnlyTheLongPrefixAndKeepsNetworkPathsNetworkPaths) {
    struct Case {
        const wchar_t* finalPath;
        const wchar_t* plain;
    } cases[] = {
        {L"\\\\?\\C:\\Windows\\x", L"C:\\Windows\\x"},
        {L"\\\\?\\UNC\\server\\share\\x", L"\\\\server\\share\\x"},
        {L"\\\\?\\C:\\", L"C:\\"},
        {L"C:\\x", L"C:\\x"},
        {L"\\\\server\\share\\x", L"\\\\server\\share\\x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.finalPath);
        EXPECT_EQ(engine::plainFinalPath(c.finalPath), c.plain);
    }
}

// A root, be it drive, share or volume, has neither parent nor leaf, and so has a path without the
// long prefix. A parent ends in a separator only when it is itself the root.
TEST(ParentFolderOfTest, CutsTheLastNameAndKeepsTheRootWithItsSeparator) {
    struct Case {
        const wchar_t* path;
        const wchar_t* parent;
        const wchar_t* leaf;
    } cases[] = {
        {L"\\\\?\\C:\\a\\b.txt", L"\\\\?\\C:\\a", L"b.txt"},
        {L"\\\\?\\C:\\a", L"\\\\?\\C:\\", L"a"},
        {L"\\\\?\\C:\\a\\", L"\\\\?\\C:\\", L"a"},
        {L"\\\\?\\C:\\", L"", L""},
        {L"\\\\?\\C:", L"", L""},
        {L"\\\\?\\UNC\\srv\\share\\a\\b", L"\\\\?\\UNC\\srv\\share\\a", L"b"},
        {L"\\\\?\\UNC\\srv\\share\\a", L"\\\\?\\UNC\\srv\\share\\", L"a"},
        {L"\\\\?\\UNC\\srv\\share\\", L"", L""},
        {L"\\\\?\\UNC\\srv\\share", L"", L""},
        {L"\\\\?\\Volume{0e7c}\\a", L"\\\\?\\Volume{0e7c}\\", L"a"},
        {L"C:\\a\\b", L"", L""},
        {L"", L"", L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.path)));
        EXPECT_EQ(engine::parentFolderOf(c.path), c.parent);
        EXPECT_EQ(engine::leafNameOf(c.path), c.leaf);
        // Together they give the item back, whatever ends the path.
        if (*c.leaf != 0) {
            EXPECT_TRUE(engine::samePath(engine::joinPath(c.parent, c.leaf),
                                         std::wstring(c.path).substr(0, std::wstring(c.path).find_last_not_of(L'\\') + 1)));
        }
    }
}

// Comparing prefixes alone would put C:\ab\c inside C:\a; the character after the folder must be a
// separator. Case and the folder's own trailing separator do not matter, and an empty path or
// folder gives false.
TEST(IsInsideFolderTest, NeedsTheFolderAndOneMoreSeparator) {
    struct Case {
        const wchar_t* path;
        const wchar_t* folder;
        bool inside;
    } cases[] = {
        {L"C:\\a\\b", L"C:\\a", true},
        {L"C:\\A\\b", L"c:\\a\\", true},
        {L"C:\\a\\", L"C:\\a", true},
        {L"C:\\a", L"C:\\a", false},
        {L"C:\\ab\\c", L"C:\\a", false},
        {L"C:\\a\\b", L"", false},
        {L"", L"C:\\a", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "path " << testing::PrintToString(std::wstring(c.path))
                                        << " folder " << testing::PrintToString(std::wstring(c.folder)));
        EXPECT_EQ(engine::isInsideFolder(c.path, c.folder), c.inside);
    }
}

}  // namespace
