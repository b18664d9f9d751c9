#include "tests/support/aliased_trees.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <map>

#include "common/names.h"
#include "engine/checks.h"
#include "engine/paths.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tree_snapshot.h"

namespace testing_support {

namespace {

constexpr DWORD keptAway = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN;

// Of keptAway, what the file system really kept on each tree's a.txt when it
// was built: Wine keeps the hidden attribute in an extended attribute, which
// some file systems (the tmpfs of the 32-bit test machine) do not store.
std::map<std::wstring, DWORD> keptAwayAsBuilt;
std::map<std::wstring, std::int64_t> changeTimeAsBuilt;
// The trees that are drives' roots now, and the root of each one's drive
// ("W:\").
std::map<std::wstring, std::wstring> rootedTrees;

}  // namespace

AliasedTrees::AliasedTrees(const std::wstring& scratch) {
    wchar_t windows[MAX_PATH] = {};
    GetSystemWindowsDirectoryW(windows, MAX_PATH);
    const std::wstring name = L"shredmoor-alias-" + std::to_wstring(GetCurrentProcessId());
    windowsTree_ = std::wstring(windows) + L"\\" + name;
    programFilesTree_ = engine::readEnvironmentVariable(L"ProgramFiles") + L"\\" + name;
    ordinaryTree_ = scratch + L"ordinary\\" + name;
    for (const std::wstring& tree : {windowsTree_, programFilesTree_, ordinaryTree_}) build(tree);

    drive_ = std::make_unique<UnixLink>(unusedDriveLetter(), L"C:\\");
    const struct {
        const char* name;
        const std::wstring& tree;
        bool isProtected;
    } trees[] = {
        {"Windows folder", windowsTree_, true},
        {"Program Files folder", programFilesTree_, true},
        {"ordinary folder", ordinaryTree_, false},
    };
    int linkNumber = 0;
    for (const auto& tree : trees) {
        // The tree's parent reached through a link beside the test's files.
        const std::wstring link = scratch + L"link" + std::to_wstring(++linkNumber);
        folderLinks_.push_back(std::make_unique<UnixLink>(link, std::wstring(common::folderPartOf(tree.tree))));
        ways_.push_back({std::string("through a linked parent, ") + tree.name, tree.tree,
                         link + L"\\" + std::wstring(common::lastPartOf(tree.tree)), tree.isProtected});
        // The drive's root is C:\, so the rest of the path stays as it is.
        ways_.push_back({std::string("through another drive letter, ") + tree.name, tree.tree,
                         drive_->path() + tree.tree.substr(3), tree.isProtected});
    }
}

AliasedTrees::~AliasedTrees() {
    if (!rootedDrives_.empty()) {
        rootedDrives_.clear();
        // A folder made meanwhile in a removed tree's inode would still
        // pass for that drive's root, and its files for files of that drive.
        // Watched on the tree itself, made again if a Move erased it.
        for (const auto& [tree, driveRoot] : rootedTrees) {
            makeFolders(tree);
            EXPECT_TRUE(waitUntilWineNames(tree, driveRoot, false)) << "Wine still names a removed drive";
        }
        rootedTrees.clear();
    }
    folderLinks_.clear();
    drive_.reset();
    for (const std::wstring& tree : {windowsTree_, programFilesTree_, ordinaryTree_}) removeTree(tree);
}

bool AliasedTrees::made() const {
    if (!drive_->made()) return false;
    for (const auto& link : folderLinks_) {
        if (!link->made()) return false;
    }
    return true;
}

std::vector<AliasedTrees::Way> AliasedTrees::ways() const {
    std::vector<Way> ways = ways_;
    if (!rootedDrives_.empty()) {
        for (Way& way : ways) way.name += ", the tree a drive's root too";
    }
    return ways;
}

bool AliasedTrees::rootDrivesInTrees() {
    for (const std::wstring& tree : {windowsTree_, programFilesTree_, ordinaryTree_}) {
        build(tree);  // a Move may have erased it
        rootedDrives_.push_back(std::make_unique<UnixLink>(unusedDriveLetter(), tree));
        if (!rootedDrives_.back()->made()) return false;
        rootedTrees[tree] = rootedDrives_.back()->path();
    }
    // Until then final paths still name the old drives.
    for (const auto& [tree, driveRoot] : rootedTrees) {
        if (!waitUntilWineNames(tree, driveRoot, true)) return false;
    }
    return true;
}

void AliasedTrees::build(const std::wstring& folder) {
    // The folder itself stays when it exists: a drive rooted in it is known
    // to Wine by the folder's inode.
    const bool madeAnew = !exists(folder);
    makeFolders(folder);
    for (const std::wstring& name : listFolder(folder)) removeTree(folder + L"\\" + name);
    const auto rooted = rootedTrees.find(folder);
    if (madeAnew && rooted != rootedTrees.end()) {
        EXPECT_TRUE(waitUntilWineNames(folder, rooted->second, true)) << "Wine does not know the drive made anew";
    }
    writeFile(folder + L"\\a.txt", patternBytes(3000, 1));
    SetFileAttributesW((folder + L"\\a.txt").c_str(), keptAway);
    keptAwayAsBuilt[folder] = GetFileAttributesW((folder + L"\\a.txt").c_str()) & keptAway;
    changeTimeAsBuilt[folder] = changeTimeOf(folder + L"\\a.txt");
    writeFile(folder + L"\\sub\\b.bin", patternBytes(5000, 2));
    makeFolders(folder + L"\\empty");
}

bool AliasedTrees::intact(const std::wstring& folder) {
    return listFolder(folder) == std::vector<std::wstring>{L"a.txt", L"empty", L"sub"} &&
           readFile(folder + L"\\a.txt") == patternBytes(3000, 1) &&
           (GetFileAttributesW((folder + L"\\a.txt").c_str()) & keptAway) == keptAwayAsBuilt[folder] &&
           changeTimeOf(folder + L"\\a.txt") == changeTimeAsBuilt[folder] &&
           listFolder(folder + L"\\sub") == std::vector<std::wstring>{L"b.bin"} &&
           readFile(folder + L"\\sub\\b.bin") == patternBytes(5000, 2) && listFolder(folder + L"\\empty").empty();
}

std::wstring AliasedTrees::protectedSummary(const std::wstring& folder) {
    const std::wstring reason = L" \u2014 Windows and Program Files folders are protected";
    return L"Securely erased: 0 files.\n\nNot erased: 2 files:\n\u2022 " + folder + L"\\a.txt" + reason + L"\n\u2022 " +
           folder + L"\\sub\\b.bin" + reason;
}

}  // namespace testing_support
