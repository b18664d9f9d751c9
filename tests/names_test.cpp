// Names as the file system compares them: a wrong answer here lets one item
// be taken for another (erased twice, or a chosen one skipped), or a name
// that ends in a dot be taken for its look-alike.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "common/names.h"
#include "engine/names.h"
#include "tests/support/temp_folder.h"

namespace {

TEST(SamePathTest, FoldsCaseAsTheFileSystemDoesAndNothingElse) {
    struct Case {
        const wchar_t* a;
        const wchar_t* b;
        bool same;
    } cases[] = {
        {L"C:\\Data\\Notes.TXT", L"c:\\data\\notes.txt", true},
        {L"\u00e9t\u00e9", L"\u00c9T\u00c9", true},            // Latin-1 letters fold too
        {L"\u044f\u0431\u043b\u043e\u043a\u043e", L"\u042f\u0411\u041b\u041e\u041a\u041e", true},
        {L"", L"", true},
        {L"stra\u00dfe", L"STRASSE", false},                    // no linguistic expansion
        {L"a\u00adb", L"ab", false},                            // no ignorable characters
        {L"notes.", L"notes", false},                           // the dot is part of the name
        {L"a", L"a ", false},
        {L"a\\b", L"a/b", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << testing::PrintToString(std::wstring(c.a)) << " against "
                                        << testing::PrintToString(std::wstring(c.b)));
        EXPECT_EQ(common::samePath(c.a, c.b), c.same);
        EXPECT_EQ(common::samePath(c.b, c.a), c.same);
    }
}

TEST(SortsBeforeTest, OrdersByUpperCaseFoldingSoSortedSearchesFindEveryCase) {
    struct Case {
        const wchar_t* a;
        const wchar_t* b;
        bool before;
    } cases[] = {
        {L"a", L"B", true},
        {L"B", L"a", false},
        {L"Z", L"_", true},  // letters fold to upper case, below "_"
        {L"_", L"a", false},
        {L"a", L"A", false},  // the same name is before neither way
        {L"A", L"a", false},
        {L"ab", L"AB", false},
        {L"a", L"ab", true},
        {L"", L"a", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << testing::PrintToString(std::wstring(c.a)) << " before "
                                        << testing::PrintToString(std::wstring(c.b)));
        EXPECT_EQ(common::sortsBefore(c.a, c.b), c.before);
        EXPECT_EQ(common::NameOrder{}(c.a, c.b), c.before);
    }
}

TEST(PathPartsTest, CutAtTheLastBackslashOnly) {
    struct Case {
        const wchar_t* path;
        const wchar_t* folder;
        const wchar_t* last;
    } cases[] = {
        {L"C:\\a\\b.txt", L"C:\\a", L"b.txt"},
        {L"b.txt", L"", L"b.txt"},
        {L"C:\\a\\", L"C:\\a", L""},
        {L"\\", L"", L""},
        {L"", L"", L""},
        {L"\\\\?\\UNC\\server\\share\\a b\\x.y.z", L"\\\\?\\UNC\\server\\share\\a b", L"x.y.z"},
        {L"C:/Data/forward.txt", L"", L"C:/Data/forward.txt"},  // only a backslash separates
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.path)));
        EXPECT_EQ(common::folderPartOf(c.path), c.folder);
        EXPECT_EQ(common::lastPartOf(c.path), c.last);
    }
}

TEST(PathExistsTest, TellsFilesFoldersAndLookAlikesApart) {
    testing_support::TempFolder temp;
    testing_support::writeFile(temp / L"file.txt", {1});
    testing_support::writeFile(temp / L"notes.", {2});
    testing_support::makeFolders(temp / L"folder");
    struct Case {
        std::wstring path;
        bool exists;
        bool folder;
    } cases[] = {
        {temp / L"file.txt", true, false},
        {temp / L"FILE.TXT", true, false},
        {temp / L"folder", true, true},
        {L"\\\\?\\" + (temp / L"folder"), true, true},
        {temp / L"notes.", true, false},
        {temp / L"notes", false, false},  // a name ending in a dot is not its look-alike
        {temp / L"missing", false, false},
        {temp / L"missing\\file.txt", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.path));
        EXPECT_EQ(engine::pathExists(c.path), c.exists);
        EXPECT_EQ(engine::folderExists(c.path), c.folder);
    }
}

}  // namespace
