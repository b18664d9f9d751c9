// The shaping of a request: listing selected folders, finding the local root
// of the panel, mapping folder entries back and ordering their removal.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "batch/request.h"
#include "tests/engine_fakes.h"
#include "tests/support/identity_of.h"
#include "tests/support/temp_folder.h"
#include "tests/support/unix_links.h"

using batch::EraseRequest;
using batch::MovedItem;
using testing_support::TempFolder;

namespace {

// What a depth-first walk in the file system's own listing order yields,
// written independently (recursive, FindFirstFileW) to compare against.
void referenceWalk(const std::wstring& base, const std::wstring& relative,
                   std::vector<std::wstring>& folders, std::vector<std::wstring>& files) {
    // The entry goes in before the listing is opened, so a folder precedes everything below it and
    // one that cannot be opened still has its entry. Folders get the leading backslash here while
    // files do not: a walk of sel yields \sel, but sel\x.txt.
    folders.push_back(L"\\" + relative);
    WIN32_FIND_DATAW data;
    // Base and relative are joined with no separator between them, so the base has to end in a
    // backslash.
    HANDLE find = FindFirstFileW((base + relative + L"\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        const std::wstring name = data.cFileName;
        // Following the dot entry would walk the same folder again and again, and the double dot
        // would climb out of the tree.
        if (name == L"." || name == L"..") continue;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            // The walk descends at the point where the subfolder is met, not after the loop, so
            // the files of a subfolder land between those its parent lists before and after it.
            referenceWalk(base, relative + L"\\" + name, folders, files);
        } else {
            files.push_back(relative + L"\\" + name);
        }
    } while (FindNextFileW(find, &data));
    FindClose(find);
}

// Keeps the order of the items, so positions in the result can be compared to tell which files are
// neighbours.
std::vector<std::wstring> panelNames(const EraseRequest& request) {
    std::vector<std::wstring> names;
    for (const MovedItem& item : request.items) names.push_back(item.panelName);
    return names;
}

}  // namespace

TEST(ExpandFolderTest, ListsEveryFileDepthFirstIncludingHiddenAndSystemOnes) {
    TempFolder temp;
    using testing_support::writeFile;
    writeFile(temp / L"sel\\x.txt", {1});
    writeFile(temp / L"sel\\hidden.txt", {2});
    writeFile(temp / L"sel\\system.sys", {3});
    writeFile(temp / L"sel\\b\\y.txt", {4});
    writeFile(temp / L"sel\\b\\c\\z.txt", {5});
    writeFile(temp / L"sel\\m.txt", {6});
    testing_support::makeFolders(temp / L"sel\\empty");
    // Attributes are set once the tree is complete, because the call needs an existing path.
    SetFileAttributesW((temp / L"sel\\hidden.txt").c_str(), FILE_ATTRIBUTE_HIDDEN);
    // The call replaces the whole set of attributes instead of adding to it, so the hidden bit has
    // to be named again beside the system bit.
    SetFileAttributesW((temp / L"sel\\system.sys").c_str(), FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_HIDDEN);
    SetFileAttributesW((temp / L"sel\\b").c_str(), FILE_ATTRIBUTE_HIDDEN);

    EraseRequest request;
    request.folders.push_back(L"\\earlier");  // appended to, never replaced
    batch::expandFolder(request, temp.path(), L"sel");

    // Starts with the same earlier entry as the request, so the comparison also proves that the
    // new entries follow it in the order of the walk.
    std::vector<std::wstring> folders{L"\\earlier"}, files;
    referenceWalk(temp.path(), L"sel", folders, files);
    EXPECT_EQ(request.folders, folders);
    // Each folder's identity beside it, by position; the one recorded
    // before has none.
    ASSERT_EQ(request.folderIdentities.size(), folders.size());
    // The request began with one folder and no identities at all, so expandFolder has to fill the
    // gap first. Without that filler the identity of \sel would sit at position 0, beside
    // \earlier.
    EXPECT_FALSE(request.folderIdentities[0].known);
    for (std::size_t i = 1; i < folders.size(); ++i) {
        SCOPED_TRACE(testing::PrintToString(folders[i]));
        EXPECT_TRUE(request.folderIdentities[i].known);
        // The entry loses its leading backslash because the path of the temporary folder already
        // ends in one: \sel\b becomes sel\b.
        EXPECT_EQ(request.folderIdentities[i], testing_support::identityOf(temp.path() + folders[i].substr(1)));
    }
    // Both counts are asserted before the loop indexes the two lists side by side; a shorter list
    // of items would otherwise be read past its end.
    ASSERT_EQ(request.items.size(), 6u);
    ASSERT_EQ(files.size(), 6u);
    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i]);
        EXPECT_EQ(request.items[i].localPath, temp.path() + files[i]);
        EXPECT_EQ(request.items[i].panelName, L"\\" + files[i]);
        // Captured as listed: the run erases this file or nothing.
        EXPECT_TRUE(request.items[i].identity.known);
        EXPECT_EQ(request.items[i].identity, testing_support::identityOf(temp.path() + files[i]));
    }
    // Whatever order the file system lists in, a folder precedes its
    // subfolders and the files of a subfolder stay together.
    const auto at = [&](const std::wstring& folder) {
        // A folder that is not in the list gives the size of the list, which is why the check for
        // the empty folder compares against that size.
        return std::find(request.folders.begin(), request.folders.end(), folder) - request.folders.begin();
    };
    EXPECT_LT(at(L"\\sel"), at(L"\\sel\\b"));
    EXPECT_LT(at(L"\\sel\\b"), at(L"\\sel\\b\\c"));
    EXPECT_NE(at(L"\\sel\\empty"), static_cast<std::ptrdiff_t>(request.folders.size()));
    const std::vector<std::wstring> names = panelNames(request);
    const auto y = std::find(names.begin(), names.end(), L"\\sel\\b\\y.txt");
    const auto z = std::find(names.begin(), names.end(), L"\\sel\\b\\c\\z.txt");
    ASSERT_NE(y, names.end());
    ASSERT_NE(z, names.end());
    // Only y.txt and z.txt lie below b, so an unsplit subtree makes them neighbours. Either may
    // come first, depending on whether the file system lists c before or after y.txt, hence the
    // absolute distance.
    EXPECT_EQ(std::abs(y - z), 1) << "the subtree of b must not be split by files of sel";
}

// The three cases fail at different stages yet end alike, with one folder entry and no items.
// Recording the entry must therefore not depend on reading the attributes or on the listing: even
// plain.txt, a file, ends up among the folders as \plain.txt.
TEST(ExpandFolderTest, RecordsButDoesNotListWhatCannotBeListed) {
    TempFolder temp;
    testing_support::makeFolders(temp / L"empty");
    testing_support::writeFile(temp / L"plain.txt", {1});
    struct Case {
        const wchar_t* relative;
        const char* why;
    } cases[] = {
        {L"empty", "an empty folder yields only its own entry"},
        {L"missing", "attributes cannot be read"},
        {L"plain.txt", "attributes read, but the listing fails"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // A fresh request for each case, since expandFolder appends and entries of an earlier case
        // would remain.
        EraseRequest request;
        batch::expandFolder(request, temp.path(), c.relative);
        EXPECT_EQ(request.folders, std::vector<std::wstring>{L"\\" + std::wstring(c.relative)});
        EXPECT_TRUE(request.items.empty());
    }
}

// A folder link is recorded (the folder phase removes it) but never listed:
// its files belong to its target, which was not selected. A folder whose
// reparse point keeps its own data (a cloud-synced folder) is listed. Wine
// makes no reparse points, so their tags come through the seam; its own
// unix links are real.
TEST(ExpandFolderTest, FolderLinksAreRecordedAndOnlyFoldersWithTheirOwnDataListed) {
    engine_fakes::SeamGuard guard;
    TempFolder temp;
    // Both bits are needed: the directory bit makes the entry a folder, the reparse bit makes its
    // tag matter.
    constexpr DWORD reparseFolder = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
    // The last two cases cover a tag of zero and a tag that cannot be read. Both expect no
    // listing, so a reparse folder is listed only when its tag is known to leave the data in
    // place.
    struct Case {
        const wchar_t* name;
        DWORD tag;
        DWORD tagError;
        bool listed;
    } cases[] = {
        {L"junction", static_cast<DWORD>(IO_REPARSE_TAG_MOUNT_POINT), 0, false},
        {L"symlinked", static_cast<DWORD>(IO_REPARSE_TAG_SYMLINK), 0, false},
        {L"cloud", static_cast<DWORD>(IO_REPARSE_TAG_CLOUD_3), 0, true},
        {L"opened-through", 0, 0, false},
        {L"untold", 0, ERROR_ACCESS_DENIED, false},
    };
    std::vector<std::wstring> folders{L"\\sel"};
    std::vector<std::wstring> listed;
    // An ordinary folder with nothing faked about it, to show that the walk does go down into
    // subfolders of sel.
    testing_support::writeFile(temp / L"sel\\plain\\inside.txt", {1});
    folders.push_back(L"\\sel\\plain");
    listed.push_back(L"\\sel\\plain\\inside.txt");
    for (const Case& c : cases) {
        const std::wstring relative = L"sel\\" + std::wstring(c.name);
        // Each faked folder really holds a file, so listing one by mistake shows up as an extra
        // name. The slash binds tighter than the plus, so the suffix is added to the finished
        // path.
        testing_support::writeFile(temp / relative + L"\\inside.txt", {2});
        engine_fakes::fakeItem(temp / relative, reparseFolder, c.tag, c.tagError);
        folders.push_back(L"\\" + relative);
        if (c.listed) listed.push_back(L"\\" + relative + L"\\inside.txt");
    }
    // The target lies outside sel, so outside.txt can appear among the names only if the link was
    // followed.
    testing_support::writeFile(temp / L"target\\outside.txt", {3});
    // Declared after the temporary folder and therefore destroyed before it.
    std::optional<testing_support::UnixLink> link;
    if (testing_support::canMakeUnixLinks()) {
        link.emplace(temp / L"sel\\unix-link", temp / L"target");
        // Only the folder entry is expected; nothing is added to the listed names. Where unix
        // links cannot be made, neither the link nor this expectation exists.
        folders.push_back(L"\\sel\\unix-link");
    }

    EraseRequest request;
    batch::expandFolder(request, temp.path(), L"sel");

    std::vector<std::wstring> recorded = request.folders;
    std::vector<std::wstring> names = panelNames(request);
    // The order is up to the file system, so both sides are sorted. An entry recorded twice still
    // fails, because sorting keeps duplicates.
    std::sort(recorded.begin(), recorded.end());
    std::sort(folders.begin(), folders.end());
    std::sort(names.begin(), names.end());
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(recorded, folders);
    EXPECT_EQ(names, listed);
}

// A chosen name counts once, however it was spelled; two names of one file
// (hard links) are two names, each refused and listed by the run.
TEST(DistinctItemsTest, EachChosenNameOnceByIdentityOrElseByLongPath) {
    const auto identity = [](std::uint64_t index) {
        engine::FileIdentity known;
        known.known = true;
        // One volume for all, so two identities differ only by index. Files use 100 and 200 and
        // folders 10 and 11, so a file cannot be mistaken for a folder.
        known.volumeSerial = 7;
        known.fileIdLow = index;
        return known;
    };
    const engine::FileIdentity one = identity(100);
    const engine::FileIdentity two = identity(200);
    const engine::FileIdentity folderD = identity(10);
    const engine::FileIdentity folderE = identity(11);
    const engine::FileIdentity none{};
    // Each item gives its local path, panel name, own identity and the identity of its folder;
    // rows with three values leave the folder unknown. Known identities outweigh the path: one
    // path with two different file identities stays two items. The path, compared without regard
    // to letter case or long form, decides when an identity is missing on either side or the
    // folders are unknown.
    struct Case {
        const char* name;
        std::vector<MovedItem> items;
        // Positions in items that survive, in order. In the last case item 2 repeats item 0
        // through another drive, item 4 repeats item 1, and item 5 is the path of item 3 in other
        // letter case, which leaves 0, 1 and 3.
        std::vector<std::size_t> kept;
    } cases[] = {
        {"one name through two spellings of its folder",
         {{L"C:\\d\\a.txt", L"", one, folderD}, {L"M:\\d\\a.txt", L"", one, folderD}}, {0}},
        {"one name in other letter case", {{L"C:\\d\\a.txt", L"", one, folderD}, {L"M:\\D\\A.TXT", L"", one, folderD}}, {0}},
        {"two names of one file in one folder",
         {{L"C:\\d\\a.txt", L"", one, folderD}, {L"C:\\d\\b.txt", L"", one, folderD}}, {0, 1}},
        {"one file under the same name in two folders",
         {{L"C:\\d\\a.txt", L"", one, folderD}, {L"C:\\e\\a.txt", L"", one, folderE}}, {0, 1}},
        {"one file, folders unknown", {{L"C:\\d\\a.txt", L"", one, none}, {L"M:\\d\\a.txt", L"", one, none}}, {0, 1}},
        {"one file, folders unknown, one path", {{L"C:\\d\\a.txt", L"", one, none}, {L"c:\\D\\a.txt", L"", one, none}}, {0}},
        {"one name, two files", {{L"C:\\d\\a.txt", L"", one, folderD}, {L"C:\\d\\a.txt", L"", two, folderD}}, {0, 1}},
        {"letter case, no identities", {{L"C:\\Dir\\a.txt", L"", none}, {L"c:\\DIR\\A.TXT", L"", none}}, {0}},
        {"plain and long form", {{L"C:\\a.txt", L"", none}, {L"\\\\?\\C:\\a.txt", L"", none}}, {0}},
        {"network path, plain and long form",
         {{L"\\\\srv\\share\\a", L"", none}, {L"\\\\?\\UNC\\srv\\share\\a", L"", none}},
         {0}},
        {"identity first, then none", {{L"C:\\a.txt", L"", one}, {L"C:\\A.txt", L"", none}}, {0}},
        {"none first, then an identity", {{L"C:\\a.txt", L"", none}, {L"C:\\a.txt", L"", one}}, {0}},
        {"repeats keep the first place",
         {{L"C:\\d\\a", L"", one, folderD}, {L"C:\\d\\b", L"", two, folderD}, {L"M:\\d\\a", L"", one, folderD},
          {L"C:\\c", L"", none}, {L"C:\\d\\b", L"", two, folderD}, {L"C:\\C", L"", none}},
         {0, 1, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::size_t> kept;
        for (const MovedItem* item : batch::distinctItems(c.items, [] {})) {
            // The result points into c.items and not at copies, so subtracting the start of the
            // array gives the position of the item.
            kept.push_back(static_cast<std::size_t>(item - c.items.data()));
        }
        EXPECT_EQ(kept, c.kept);
    }
}

// A Move names its folders only in the panel: their identities are read
// where the base folder puts them, and not at all without one. What was
// read at an earlier hand-over stays as it was read then.
TEST(CaptureFolderIdentitiesTest, ReadsEachFolderNotReadYetWhereTheBaseFolderPutsIt) {
    TempFolder temp;
    testing_support::writeFile(temp / L"m\\a.txt", {1});
    testing_support::makeFolders(temp / L"m\\sub");
    // An identity made up by hand, not read from disk, so that reading the folder again would
    // replace it and be noticed.
    engine::FileIdentity readEarlier;
    readEarlier.known = true;
    readEarlier.fileIdLow = 12345;
    // The list in before may be shorter than the folders; positions past its end count as not read
    // yet.
    struct Case {
        const char* name;
        std::wstring panelName;
        std::vector<engine::FileIdentity> before;
        bool read;
    } cases[] = {
        {"the base folder from the first file", L"\\m\\a.txt", {}, true},
        {"the first folder read at its hand-over", L"\\m\\a.txt", {readEarlier}, true},
        {"a panel name that gives no base folder", L"\\renamed.txt", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EraseRequest request;
        request.items = {MovedItem{temp / L"m\\a.txt", c.panelName}};
        // The folder \m\gone is never created, so its place must say that nothing is there instead
        // of being left out, which would shift later positions.
        request.folders = {L"\\m", L"\\m\\sub", L"\\m\\gone"};
        request.folderIdentities = c.before;
        batch::captureFolderIdentities(request);
        if (!c.read) {
            // Without a base folder the list stays empty; it is not padded with unknown
            // identities.
            EXPECT_TRUE(request.folderIdentities.empty());
            continue;
        }
        ASSERT_EQ(request.folderIdentities.size(), 3u);
        // In the second case position 0 keeps the made-up identity although m exists on disk,
        // while positions 1 and 2 are still read.
        EXPECT_EQ(request.folderIdentities[0],
                  c.before.empty() ? testing_support::identityOf(temp / L"m") : readEarlier);
        EXPECT_EQ(request.folderIdentities[1], testing_support::identityOf(temp / L"m\\sub"));
        EXPECT_TRUE(request.folderIdentities[1].known);
        EXPECT_TRUE(request.folderIdentities[2].nothingThere);
    }
}

TEST(DeriveBaseFolderTest, FindsTheLocalRootOnlyWhenThePanelNameEndsTheLocalPath) {
    // The panel name must match the end of the local path, ignoring letter case, and begin with a
    // backslash. C:\Data\Old\a.txt has 17 characters and \old\A.TXT has 10, so the match starts
    // after 7 and the result keeps 8, up to and including the separator: C:\Data\. With Olda.txt
    // the character before a.txt is a d and not a separator, so no root is found.
    struct Case {
        const wchar_t* localPath;
        const wchar_t* panelName;
        const wchar_t* expected;
    } cases[] = {
        {L"C:\\Data\\Old\\a.txt", L"\\old\\A.TXT", L"C:\\Data\\"},
        {L"C:\\Data\\Old\\a.txt", L"\\Old\\a.txt", L"C:\\Data\\"},
        {L"C:\\Data\\\u00c4pfel.txt", L"\\\u00e4PFEL.TXT", L"C:\\Data\\"},
        {L"C:\\a.txt", L"\\a.txt", L"C:\\"},
        {L"\\\\?\\C:\\d\\a.txt", L"\\d\\a.txt", L"\\\\?\\C:\\"},
        {L"C:\\Data\\Old\\a.txt", L"\\other.txt", L""},
        {L"C:\\Data\\Old\\a.txt", L"\\", L""},
        {L"C:\\Data\\Old\\a.txt", L"", L""},
        {L"C:\\Data\\Old\\a.txt", L"a.txt", L""},
        {L"Xa.txt", L"\\a.txt", L""},
        {L"a.txt", L"\\a.txt", L""},
        {L"\\a.txt", L"\\a.txt", L"\\"},
        {L"C:\\Data\\Olda.txt", L"\\a.txt", L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "local path " << testing::PrintToString(std::wstring(c.localPath))
                                        << ", panel name " << testing::PrintToString(std::wstring(c.panelName)));
        EXPECT_EQ(batch::deriveBaseFolder(MovedItem{c.localPath, c.panelName}), c.expected);
    }
}

// The base ends in a backslash and an entry starts with one, so dropping the first character
// avoids a doubled separator. The character is not examined: xOld loses its x just the same.
TEST(FolderLocalPathTest, DropsTheFirstCharacterOfTheEntry) {
    EXPECT_EQ(batch::folderLocalPath(L"C:\\Data\\", L"\\Old\\Sub"), L"C:\\Data\\Old\\Sub");
    EXPECT_EQ(batch::folderLocalPath(L"C:\\Data\\", L"xOld"), L"C:\\Data\\Old");
    // An empty entry gives an empty path; joining it as usual would name the base folder itself.
    EXPECT_EQ(batch::folderLocalPath(L"C:\\Data\\", L""), L"");
}

// Windows removes a folder only when it is empty, so a parent placed before its subfolder could
// not be removed.
TEST(FolderRemovalOrderTest, PutsEverySubfolderBeforeItsParent) {
    const auto removalOrder = [](const std::vector<std::wstring>& folders) {
        std::vector<std::wstring> ordered;
        for (const std::size_t position : batch::folderRemovalPositions(folders)) {
            ordered.push_back(folders.at(position));
        }
        return ordered;
    };
    // The list holds \a twice, at positions 0 and 5, and \a\bc, which shares its beginning with
    // \a\b without lying below it.
    const std::vector<std::wstring> folders{L"\\a", L"\\a\\b", L"\\z", L"\\a\\bc", L"\\a\\b\\c", L"\\a", L"\\z\\q"};
    std::vector<std::size_t> positions = batch::folderRemovalPositions(folders);
    std::sort(positions.begin(), positions.end());
    // Working with positions keeps both entries of \a apart; each must appear, so data kept beside
    // the folders by position still finds its entry.
    EXPECT_EQ(positions, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5, 6})) << "every entry once";
    const std::vector<std::wstring> ordered = removalOrder(folders);
    for (std::size_t parent = 0; parent < ordered.size(); ++parent) {
        for (std::size_t child = parent + 1; child < ordered.size(); ++child) {
            SCOPED_TRACE(testing::PrintToString(ordered[parent]) + " then " + testing::PrintToString(ordered[child]));
            // Searching backwards from position 0 can match only at the very start, so 0 means
            // that the later folder lies below the earlier one. The added backslash keeps \a\bc
            // from counting as a subfolder of \a\b.
            EXPECT_NE(ordered[child].rfind(ordered[parent] + L"\\", 0), 0u) << "a subfolder follows its parent";
        }
    }
    // Pins the exact order: the parent rule alone would also allow \a\b before \a\bc.
    EXPECT_EQ(removalOrder({L"\\a", L"\\a\\b", L"\\a\\bc"}),
              (std::vector<std::wstring>{L"\\a\\bc", L"\\a\\b", L"\\a"}));
}

TEST(WipeTallyTest, AddNotErasedJoinsPathAndReasonWithADash) {
    batch::WipeTally tally;
    tally.addNotErased(L"C:\\d\\a.txt", L"file is in use by another program");
    // An empty reason still leaves the dash and the space after it, so the entry keeps its form.
    tally.addNotErased(L"C:\\d\\b.txt", L"");
    EXPECT_EQ(tally.notErasedCount, 2u);
    EXPECT_EQ(tally.notErased, (std::vector<std::wstring>{L"C:\\d\\a.txt \u2014 file is in use by another program",
                                                          L"C:\\d\\b.txt \u2014 "}));
}

// The summary shows ten entries: a run over a million refused files must
// not hold a million strings (a 32-bit host has 2 GB). The file a stop caught
// mid-overwrite, the one that may still hold data, is listed first.
TEST(WipeTallyTest, KeepsOnlyTheListedEntriesWithTheStoppedFileFirst) {
    const auto entry = [](int i) { return L"C:\\d\\f" + std::to_wstring(i) + L" \u2014 in use"; };
    // The counts lie around the limit of ten. With 9 before, the stopped file takes the tenth
    // place and the later one is only counted; with 10, the list is already full and f10 has to
    // give way to the stopped file.
    for (int before : {0, 3, 9, 10, 100000}) {
        SCOPED_TRACE(before);
        batch::WipeTally tally;
        for (int i = 1; i <= before; ++i) tally.addNotErased(L"C:\\d\\f" + std::to_wstring(i), L"in use");
        tally.addNotErasedFirst(L"C:\\d\\stopped", L"stopped");
        tally.addNotErased(L"C:\\d\\after", L"in use");

        std::vector<std::wstring> expected{L"C:\\d\\stopped \u2014 stopped"};
        for (int i = 1; i <= before && expected.size() < batch::listedNotErased; ++i) expected.push_back(entry(i));
        // The later file is listed only while there is room: with 3 before, it becomes the fifth
        // entry.
        if (expected.size() < batch::listedNotErased) expected.push_back(L"C:\\d\\after \u2014 in use");
        EXPECT_EQ(tally.notErased, expected);
        // The count covers every file, listed or not: 100000 before give 100002, while the list
        // stays at its limit.
        EXPECT_EQ(tally.notErasedCount, static_cast<std::size_t>(before) + 2);
    }
}
