// Path forms and the protected-folder rule: a wrong answer here either
// erases a system file or makes every file unreachable.
#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/paths.h"
#include "tests/engine_fakes.h"
#include "tests/support/temp_folder.h"
#include "tests/support/unix_links.h"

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

TEST(WithoutLongPrefixTest, StripsOnlyTheFourPrefixCharacters) {
    EXPECT_EQ(engine::withoutLongPrefix(L"\\\\?\\C:\\x"), L"C:\\x");
    EXPECT_EQ(engine::withoutLongPrefix(L"\\\\?\\UNC\\s\\x"), L"UNC\\s\\x");
    EXPECT_EQ(engine::withoutLongPrefix(L"C:\\x"), L"C:\\x");
    EXPECT_EQ(engine::withoutLongPrefix(L"\\\\server\\x"), L"\\\\server\\x");
}

// Sets the three Program Files variables for one test and puts the
// process's own values back afterwards.
class ProgramFilesVariables {
public:
    ProgramFilesVariables() {
        for (const wchar_t* name : names) saved_.push_back(read(name));
    }
    ~ProgramFilesVariables() {
        for (std::size_t i = 0; i < std::size(names); ++i) set(names[i], saved_[i]);
    }
    static void set(const wchar_t* name, const std::optional<std::wstring>& value) {
        SetEnvironmentVariableW(name, value ? value->c_str() : nullptr);
    }
    static constexpr const wchar_t* names[] = {L"ProgramW6432", L"ProgramFiles", L"ProgramFiles(x86)"};

private:
    static std::optional<std::wstring> read(const wchar_t* name) {
        const DWORD needed = GetEnvironmentVariableW(name, nullptr, 0);
        if (needed == 0) return std::nullopt;
        std::wstring value(needed, L'\0');
        value.resize(GetEnvironmentVariableW(name, value.data(), needed));
        return value;
    }
    std::vector<std::optional<std::wstring>> saved_;
};

std::wstring systemWindowsFolder() {
    wchar_t buffer[MAX_PATH] = {};
    const UINT length = GetSystemWindowsDirectoryW(buffer, MAX_PATH);
    return std::wstring(buffer, length);
}

TEST(IsProtectedPathTest, MatchesWholeFolderNamesWithoutRegardToCase) {
    ProgramFilesVariables guard;
    ProgramFilesVariables::set(L"ProgramW6432", L"D:\\Apps64");
    ProgramFilesVariables::set(L"ProgramFiles", L"C:\\Program Files\\");
    ProgramFilesVariables::set(L"ProgramFiles(x86)", std::nullopt);
    const std::wstring windows = systemWindowsFolder();
    ASSERT_FALSE(windows.empty());
    std::wstring windowsUpper = windows;
    CharUpperW(windowsUpper.data());

    struct Case {
        std::wstring path;
        bool protectedPath;
    } cases[] = {
        {windows + L"\\notepad.exe", true},
        {windowsUpper + L"\\SYSTEM32\\X.DLL", true},
        {windows + L"\\", true},
        {windows, false},
        {windows + L"Old\\x", false},
        {windows + L"Apps\\x", false},
        {L"D:\\Apps64\\tool\\a.exe", true},
        {L"d:\\apps64\\a.exe", true},
        {L"D:\\Apps64", false},
        {L"D:\\Apps645\\a.exe", false},
        // A value that already ends with a backslash is not doubled.
        {L"C:\\Program Files\\a.exe", true},
        {L"c:\\PROGRAM FILES\\", true},
        {L"C:\\Program Files", false},
        {L"C:\\Program Files (x86)\\a.exe", false},
        {L"C:\\Users\\me\\a.txt", false},
        {L"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(engine::isProtectedPath(c.path), c.protectedPath);
    }
}

TEST(IsProtectedPathTest, EachVariableCountsOnItsOwnAndMissingOnesProtectNothing) {
    ProgramFilesVariables guard;
    for (const wchar_t* chosen : ProgramFilesVariables::names) {
        SCOPED_TRACE(chosen);
        for (const wchar_t* name : ProgramFilesVariables::names) {
            ProgramFilesVariables::set(name, name == chosen ? std::optional<std::wstring>(L"E:\\Only")
                                                            : std::nullopt);
        }
        EXPECT_TRUE(engine::isProtectedPath(L"E:\\Only\\x"));
        EXPECT_FALSE(engine::isProtectedPath(L"F:\\Else\\x"));
    }
    // Empty values exist but protect nothing either (not even every path).
    for (const wchar_t* name : ProgramFilesVariables::names) ProgramFilesVariables::set(name, L"");
    EXPECT_FALSE(engine::isProtectedPath(L"E:\\Only\\x"));
    EXPECT_FALSE(engine::isProtectedPath(L"\\x"));
}

TEST(IsProtectedPathTest, UsesValuesUpTo259CharactersAndIgnoresLongerOnes) {
    ProgramFilesVariables guard;
    for (const wchar_t* name : ProgramFilesVariables::names) ProgramFilesVariables::set(name, std::nullopt);
    struct Case {
        std::size_t length;
        bool used;
    } cases[] = {{258, true}, {259, true}, {260, false}, {300, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        const std::wstring value = L"G:\\" + std::wstring(c.length - 3, L'p');
        ASSERT_EQ(value.size(), c.length);
        ProgramFilesVariables::set(L"ProgramFiles", value);
        EXPECT_EQ(engine::readEnvironmentVariable(L"ProgramFiles"), c.used ? value : L"");
        EXPECT_EQ(engine::isProtectedPath(value + L"\\x"), c.used);
        // A cut-off value must not protect the folders it happens to prefix.
        if (!c.used) {
            EXPECT_FALSE(engine::isProtectedPath(value.substr(0, 259) + L"\\x"));
        }
    }
    EXPECT_EQ(engine::readEnvironmentVariable(L"ShredmoorNoSuchVariable"), L"");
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

// Each protected folder counts where it really is: a Program Files variable
// that names a folder through an alias protects the folder it reaches, and
// one that names no folder here keeps its spelling.
TEST(ResolveProtectedFoldersTest, FoldersAreResolvedToWhereTheyReallyAre) {
    if (!testing_support::canMakeUnixLinks()) GTEST_SKIP() << "needs Wine's unix links to make aliases";
    ProgramFilesVariables guard;
    testing_support::TempFolder temp;
    testing_support::makeFolders(temp / L"apps");
    const testing_support::UnixLink link(temp / L"apps-link", temp / L"apps");
    ASSERT_TRUE(link.made());
    ProgramFilesVariables::set(L"ProgramW6432", link.path());
    ProgramFilesVariables::set(L"ProgramFiles", L"Q:\\No Such Folder");
    ProgramFilesVariables::set(L"ProgramFiles(x86)", std::nullopt);

    const engine::ProtectedFolders folders = engine::resolveProtectedFolders();
    const std::wstring apps = engine_fakes::finalPathOfPath(temp / L"apps");
    ASSERT_FALSE(apps.empty());
    EXPECT_EQ(folders.realPaths, (std::vector<std::wstring>{engine_fakes::finalPathOfPath(systemWindowsFolder()), apps,
                                                            L"Q:\\No Such Folder"}));

    EXPECT_TRUE(engine::isInsideProtectedFolder(apps + L"\\tool.exe", folders));
    EXPECT_TRUE(engine::isInsideProtectedFolder(L"q:\\no such folder\\x", folders));
    EXPECT_FALSE(engine::isInsideProtectedFolder(temp / L"apps-other\\x", folders));
    // Resolved to identities too: the folder reached another way is the
    // same folder.
    ASSERT_EQ(folders.identities.size(), 2u) << "the missing folder has none";
    EXPECT_EQ(folders.identities[1], engine::captureIdentity(temp / L"apps"));
}

TEST(ParentFolderOfTest, CutsTheLastNameAndKeepsTheRootWithItsSeparator) {
    struct Case {
        const wchar_t* path;
        const wchar_t* parent;
    } cases[] = {
        {L"\\\\?\\C:\\a\\b.txt", L"\\\\?\\C:\\a"},
        {L"\\\\?\\C:\\a", L"\\\\?\\C:\\"},
        {L"\\\\?\\C:\\a\\", L"\\\\?\\C:\\"},
        {L"\\\\?\\C:\\", L""},
        {L"\\\\?\\C:", L""},
        {L"\\\\?\\UNC\\srv\\share\\a\\b", L"\\\\?\\UNC\\srv\\share\\a"},
        {L"\\\\?\\UNC\\srv\\share\\a", L"\\\\?\\UNC\\srv\\share\\"},
        {L"\\\\?\\UNC\\srv\\share\\", L""},
        {L"\\\\?\\UNC\\srv\\share", L""},
        {L"\\\\?\\Volume{0e7c}\\a", L"\\\\?\\Volume{0e7c}\\"},
        {L"C:\\a\\b", L""},
        {L"", L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.path)));
        EXPECT_EQ(engine::parentFolderOf(c.path), c.parent);
    }
}

// A folder is judged by what it and every folder above it are, each opened
// as spelled: a drive letter or a link on the way that reaches the Windows
// folder gives it away whatever the spelling and wherever the final path
// says it is. Every folder is opened once per run.
TEST(FolderWhereaboutsTest, EveryFolderOnTheWayIsJudgedByIdentityOnce) {
    if (!testing_support::canMakeUnixLinks()) GTEST_SKIP() << "needs Wine's unix links to make aliases";
    engine_fakes::SeamGuard guard;
    testing_support::TempFolder temp;
    testing_support::makeFolders(temp / L"a\\b\\c\\d");
    testing_support::makeFolders(temp / L"a\\b\\e");
    const testing_support::UnixLink drive(testing_support::unusedDriveLetter(), L"C:\\");
    const testing_support::UnixLink link(temp / L"link", systemWindowsFolder());
    ASSERT_TRUE(drive.made() && link.made());
    const std::wstring windowsName = systemWindowsFolder().substr(3);
    const engine::ProtectedFolders folders = engine::resolveProtectedFolders();

    using engine::Whereabouts;
    struct Case {
        const char* name;
        std::wstring folder;
        Whereabouts found;
    } cases[] = {
        {"the Windows folder through another drive letter", drive.path() + windowsName, Whereabouts::Protected},
        {"a folder in it", drive.path() + windowsName + L"\\system32", Whereabouts::Protected},
        {"a missing folder in it", drive.path() + windowsName + L"\\no-such", Whereabouts::Protected},
        {"through a link", link.path() + L"\\system32", Whereabouts::Protected},
        {"an ordinary folder", temp / L"a\\b", Whereabouts::Ordinary},
        {"a missing folder", temp / L"missing\\deeper", Whereabouts::Unknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(engine::folderWhereabouts(engine::toLongPath(c.folder), folders), c.found);
    }

    const int before = engine_fakes::volumeLog.volumeQueries;
    EXPECT_EQ(engine::folderWhereabouts(engine::toLongPath(temp / L"a\\b\\c\\d"), folders), Whereabouts::Ordinary);
    EXPECT_EQ(engine_fakes::volumeLog.volumeQueries, before + 2) << "c and d; a and b were judged already";
    EXPECT_EQ(engine::folderWhereabouts(engine::toLongPath(temp / L"a\\b\\c\\d"), folders), Whereabouts::Ordinary);
    EXPECT_EQ(engine::folderWhereabouts(engine::toLongPath(temp / L"a\\b\\e"), folders), Whereabouts::Ordinary);
    EXPECT_EQ(engine_fakes::volumeLog.volumeQueries, before + 3) << "then only e";
}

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
