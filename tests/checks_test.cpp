// Where an object really lies and whether it is what was chosen: a wrong
// answer here erases a system file, or a file put in the place of the one
// the user chose.
#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/checks.h"
#include "engine/handles.h"
#include "engine/paths.h"
#include "tests/engine_fakes.h"
#include "tests/support/identity_of.h"
#include "tests/support/temp_folder.h"
#include "tests/support/unix_links.h"

namespace {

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

    const engine::RunChecks run = engine::startRunChecks();
    const engine::ProtectedFolders& folders = run.protectedFolders;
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
    EXPECT_EQ(folders.identities[1], testing_support::identityOf(temp / L"apps"));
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
    engine::RunChecks run = engine::startRunChecks();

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
        EXPECT_EQ(engine::folderWhereabouts(engine::toLongPath(c.folder), run), c.found);
    }

    const int before = engine_fakes::volumeLog.volumeQueries;
    EXPECT_EQ(engine::folderWhereabouts(engine::toLongPath(temp / L"a\\b\\c\\d"), run), Whereabouts::Ordinary);
    EXPECT_EQ(engine_fakes::volumeLog.volumeQueries, before + 2) << "c and d; a and b were judged already";
    EXPECT_EQ(engine::folderWhereabouts(engine::toLongPath(temp / L"a\\b\\c\\d"), run), Whereabouts::Ordinary);
    EXPECT_EQ(engine::folderWhereabouts(engine::toLongPath(temp / L"a\\b\\e"), run), Whereabouts::Ordinary);
    EXPECT_EQ(engine_fakes::volumeLog.volumeQueries, before + 3) << "then only e";
}

// Under Wine a drive's root can be any folder, one inside the Windows folder
// too, and every final path then names that drive: a file there is inside
// the Windows folder however it is reached (the drive itself, a folder link
// on C: into it), although neither its final path nor the folders on its
// spelled way show it. On Windows a volume mounted on a folder inside the
// Windows folder that also has a drive letter has this shape.
TEST(WhereaboutsOfTest, ADriveRootedInsideAProtectedFolderIsProtected) {
    if (!testing_support::canMakeUnixLinks()) GTEST_SKIP() << "needs Wine's unix links to make drives";
    engine_fakes::SeamGuard guard;
    testing_support::TempFolder temp;
    const std::wstring inWindows = systemWindowsFolder() + L"\\shredmoor-drive-test";
    testing_support::makeFolders(inWindows + L"\\sub");
    testing_support::makeFolders(temp / L"ordinary\\sub");
    struct Removed {
        std::wstring path;
        ~Removed() { testing_support::removeTree(path); }
    } removed{inWindows};
    const testing_support::UnixLink inside(testing_support::unusedDriveLetter(), inWindows);
    ASSERT_TRUE(inside.made());
    const testing_support::UnixLink outside(testing_support::unusedDriveLetter(), temp / L"ordinary");
    const testing_support::UnixLink folderLink(temp / L"link", inWindows);
    ASSERT_TRUE(outside.made() && folderLink.made());
    struct Case {
        const char* name;
        std::wstring folder;
        engine::Whereabouts found;
    } cases[] = {
        {"the drive itself", inside.path() + L"sub", engine::Whereabouts::Protected},
        {"a folder link on C: into it", folderLink.path() + L"\\sub", engine::Whereabouts::Protected},
        {"a drive rooted in an ordinary folder", outside.path() + L"sub", engine::Whereabouts::Ordinary},
    };
    // Wine reads its whole list of drives again at once: both new drives
    // count once one of them is named.
    ASSERT_TRUE(testing_support::waitUntilWineNames(inWindows, inside.path(), true))
        << "Wine does not name the new drive in final paths";
    engine::RunChecks run = engine::startRunChecks();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const common::UniqueFile folder = engine::openFolderAsSpelled(engine::toLongPath(c.folder));
        ASSERT_TRUE(folder);
        std::wstring finalPath;
        ASSERT_TRUE(engine::finalPathOf(folder.get(), finalPath));
        EXPECT_FALSE(engine::isProtectedPath(finalPath)) << "the final path names the drive, not the folder";
        EXPECT_EQ(engine::whereaboutsOf(finalPath, engine::toLongPath(c.folder), run), c.found);
    }
}

TEST(IsWhatWasChosenTest, NothingThereThenOrAnotherObjectNowIsNotWhatWasChosen) {
    engine::FileIdentity file;
    file.known = true;
    file.volumeSerial = 7;
    file.fileIdLow = 42;
    engine::FileIdentity sameNumberElsewhere = file;
    sameNumberElsewhere.volumeSerial = 0;
    sameNumberElsewhere.finalPath = L"Z:\\tmp\\m2\\x";
    engine::FileIdentity onAnotherVolumeWithoutSerial = sameNumberElsewhere;
    onAnotherVolumeWithoutSerial.finalPath = L"Z:\\tmp\\m1\\x";
    engine::FileIdentity nothingThere;
    nothingThere.nothingThere = true;
    struct Case {
        const char* name;
        engine::FileIdentity found;
        engine::FileIdentity captured;
        bool chosen;
    } cases[] = {
        {"the same object", file, file, true},
        {"nothing captured: the engine called on its own", file, engine::FileIdentity{}, true},
        {"nothing was there when handed over", file, nothingThere, false},
        {"another object now", sameNumberElsewhere, file, false},
        {"one number on two volumes without a serial", sameNumberElsewhere, onAnotherVolumeWithoutSerial, false},
        {"what is there now cannot be read", engine::FileIdentity{}, file, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(engine::isWhatWasChosen(c.found, c.captured), c.chosen);
    }
}

}  // namespace
