// The panel as the host sees it, through the shipped plugin: its name, the
// root listing, copying a guide out, the two verbs and the resources behind
// them. The guides live only in the plugin's resources, so every case here
// loads the real library.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "common/texts.h"
#include "resources/resource_numbers.h"
#include "shredmoor_version.h"
#include "tests/plugin_fixture.h"
#include "tests/support/temp_folder.h"
#include "tools/standin/host.h"
#include "tools/standin/message_boxes.h"

using standin::MessageBoxAnswerer;
using standin::progressRecorder;
using testing_support::TempFolder;

namespace {

constexpr const wchar_t* aboutText = common::texts::aboutText;
// The guide entry as the host names it in the panel.
const std::wstring guidePath = L"\\" + std::wstring(common::texts::guideEntryName);

// Expected values are not written out as copies: resourceBytes reads them from the loaded module
// and pluginFileTime from its file on disk, so a changed guide text needs no change to these
// tests.
class PanelTest : public ShippedPluginTest {
protected:
    // Yields an empty vector when the module has no such resource, so a caller that compares
    // contents must also check that the result is not empty.
    static std::vector<std::uint8_t> resourceBytes(int number) {
        const HMODULE module = plugin.module.get();
        HRSRC found = FindResourceExW(module, RT_RCDATA, MAKEINTRESOURCEW(number),
                                      MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
        if (found == nullptr) return {};
        // LockResource gives a pointer into the loaded module itself. Nothing has to be freed, but
        // the pointer is good only while the module stays loaded, hence the copy into a vector.
        const auto* data = static_cast<const std::uint8_t*>(LockResource(LoadResource(module, found)));
        return std::vector<std::uint8_t>(data, data + SizeofResource(module, found));
    }

    // The stamp both documents must carry in the listing. If the file cannot be queried, the
    // expectation records the failure and the case goes on.
    static FILETIME pluginFileTime() {
        WIN32_FILE_ATTRIBUTE_DATA data = {};
        EXPECT_TRUE(GetFileAttributesExW(standin::besideThisProgram(standin::shippedPluginName).c_str(),
                                         GetFileExInfoStandard, &data));
        return data.ftLastWriteTime;
    }

    // GoogleTest builds a new fixture object for each test, so each gets its own TempFolder, while
    // the plugin is shared by the whole suite.
    TempFolder folder;
};

// Joins the two halves so that times can be ordered with one comparison: high 1 and low 2 give
// 0x100000002. The high half is widened before the shift, because shifting a 32-bit value by 32 is
// undefined.
std::uint64_t asNumber(const FILETIME& time) {
    return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

// The same scale as file times, 100-nanosecond steps in UTC, so the result can be compared
// directly with a listed entry's stamp.
std::uint64_t now() {
    FILETIME time = {};
    GetSystemTimeAsFileTime(&time);
    return asNumber(time);
}

}  // namespace

// The length counts the terminating zero: 5 leaves room for "Secu" and its zero, and 12 is the
// first length that holds all 11 characters of the name.
TEST_F(PanelTest, RootNameIsCutToTheBufferAndNeverWrittenPastIt) {
    struct Case {
        int length;
        const char* expected;  // nullptr: buffer untouched
    } cases[] = {
        // Spelled out on purpose: the cut is checked byte by byte.
        {0, nullptr}, {-1, nullptr}, {1, ""}, {5, "Secu"}, {11, "Secure Wip"}, {12, "Secure Wipe"}, {260, "Secure Wipe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "length " << c.length);
        // With a length of 0 or less there is no room even for the zero, so the plugin may write
        // nothing at all and all 16 marks must survive.
        if (c.expected == nullptr) {
            std::string untouched(16, '#');
            plugin.fsGetDefRootName(untouched.data(), c.length);
            EXPECT_EQ(untouched, std::string(16, '#'));
            continue;
        }
        const std::string buffer = standin::rootName(plugin, c.length);
        const size_t written = std::strlen(c.expected) + 1;
        EXPECT_EQ(std::string(buffer.c_str()), c.expected);
        // Everything after the terminating zero must still be the '#' filling. For length 260 this
        // means that the 248 characters from index 12 on are left alone, not padded with zeros.
        EXPECT_EQ(buffer.substr(written), std::string(buffer.size() - written, '#'));
    }
}

TEST_F(PanelTest, RootListsTheGuideEntryThenBothDocuments) {
    // The guide entry is stamped with the time of the listing, so the call is bracketed by two
    // clock readings. The bounds are inclusive because readings close together can be equal.
    const std::uint64_t before = now();
    const standin::Listing listing = standin::listFolder(plugin, L"\\");
    const std::uint64_t after = now();
    ASSERT_TRUE(listing.opened);
    // Has to stop the case on failure, since the checks below index entries 0 to 2 directly.
    ASSERT_EQ(listing.entries.size(), 3u);

    const WIN32_FIND_DATAW& guide = listing.entries[0];
    EXPECT_STREQ(guide.cFileName, common::texts::guideEntryName);
    EXPECT_EQ(guide.dwFileAttributes, static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(guide.nFileSizeLow, 0u);
    EXPECT_GE(asNumber(guide.ftLastWriteTime), before);
    EXPECT_LE(asNumber(guide.ftLastWriteTime), after);

    const struct {
        const wchar_t* name;
        int resource;
    } documents[] = {{L"Readme.txt", SHREDMOOR_GUIDE_RESOURCE}, {L"Readme_ru.txt", SHREDMOOR_GUIDE_RU_RESOURCE}};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        // Slot 0 belongs to the guide entry, so document i is found at 1 + i.
        const WIN32_FIND_DATAW& entry = listing.entries[1 + i];
        EXPECT_STREQ(entry.cFileName, documents[i].name);
        EXPECT_EQ(entry.dwFileAttributes, static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
        EXPECT_GT(entry.nFileSizeLow, 0u);
        EXPECT_EQ(entry.nFileSizeLow, resourceBytes(documents[i].resource).size());
        EXPECT_EQ(entry.nFileSizeHigh, 0u);
        EXPECT_EQ(asNumber(entry.ftLastWriteTime), asNumber(pluginFileTime()));
    }
    // Holds for the guide entry too: only the last write time is filled in, and the unused times
    // and the short name must be cleared by the plugin.
    for (const WIN32_FIND_DATAW& entry : listing.entries) {
        EXPECT_EQ(asNumber(entry.ftCreationTime), 0u);
        EXPECT_EQ(asNumber(entry.ftLastAccessTime), 0u);
        EXPECT_STREQ(entry.cAlternateFileName, L"");
    }
}

TEST_F(PanelTest, AnsiListingMatchesTheWideOne) {
    const standin::Listing wide = standin::listFolder(plugin, L"\\");
    WIN32_FIND_DATAA data;
    // Filled with a non-zero pattern so that a field the plugin forgets to set shows up. On zeroed
    // memory the checks of cAlternateFileName and dwReserved0 below could pass by luck.
    std::memset(&data, 0x5a, sizeof data);
    HANDLE handle = plugin.fsFindFirst("\\", &data);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    // The first entry arrives together with the handle, so it seeds the list before the loop
    // fetches the others into the same buffer.
    std::vector<WIN32_FIND_DATAA> entries{data};
    while (plugin.fsFindNext(handle, &data) == 1) entries.push_back(data);
    // The loop has already met the end once; asking again must give the same answer.
    EXPECT_EQ(plugin.fsFindNext(handle, &data), 0);
    EXPECT_EQ(plugin.fsFindClose(handle), 0);
    ASSERT_EQ(entries.size(), wide.entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(i);
        const std::wstring wideName = wide.entries[i].cFileName;
        // Narrows character by character, which is right only for names in plain ASCII.
        EXPECT_EQ(std::string(entries[i].cFileName), std::string(wideName.begin(), wideName.end()));
        EXPECT_EQ(entries[i].dwFileAttributes, wide.entries[i].dwFileAttributes);
        EXPECT_EQ(entries[i].nFileSizeLow, wide.entries[i].nFileSizeLow);
        EXPECT_STREQ(entries[i].cAlternateFileName, "");
        EXPECT_EQ(entries[i].dwReserved0, 0u);
    }
    // Only a document's time is compared. The guide entry at index 0 is stamped anew by each
    // listing, so its two values may differ.
    EXPECT_EQ(asNumber(entries[2].ftLastWriteTime), asNumber(wide.entries[2].ftLastWriteTime));
}

TEST_F(PanelTest, EveryOtherPathIsAnEmptyFolder) {
    // Backslash plus 32766 letters makes 32767 characters, the upper limit for a Windows path, to
    // show that length alone does not upset the comparison with the root.
    const std::wstring longPath = L"\\" + std::wstring(32766, L'a');
    // Mostly near misses of the root, which is matched exactly: a doubled backslash, a forward
    // slash or a trailing space is already another path. The names of listed entries are not
    // folders with contents either.
    const wchar_t* paths[] = {nullptr, L"", L"\\Readme.txt", guidePath.c_str(),
                              L"\\a\\b", L"\\\\", L"/", L"\\ ", longPath.c_str()};
    for (const wchar_t* path : paths) {
        SCOPED_TRACE(path == nullptr ? std::string("absent") : std::string(path, path + std::min<size_t>(wcslen(path), 40)));
        const standin::Listing listing = standin::listFolder(plugin, path);
        EXPECT_FALSE(listing.opened);
        // 18 is ERROR_NO_MORE_FILES, which marks the folder as empty and not as missing or
        // unreadable.
        EXPECT_EQ(listing.lastError, 18u);
    }
    const std::string longAnsi = "\\" + std::string(32766, 'a');
    // The cast gives the list one element type; a bare nullptr has a type of its own and the list
    // could not be deduced.
    for (const char* path : {static_cast<const char*>(nullptr), "", "\\Readme.txt", "\\\x81\xff", longAnsi.c_str()}) {
        WIN32_FIND_DATAA data = {};
        // Plants another error code first, so that the 18 below must have been set by this call
        // and not left over from an earlier one.
        SetLastError(0xdeadbeef);
        EXPECT_EQ(plugin.fsFindFirst(path, &data), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), 18u);
    }
}

// Two listings are advanced in turn. The first runs to its end and is closed while the second
// still has an entry to give, so a position shared between handles, or a close that touches both,
// would fail here.
TEST_F(PanelTest, HandlesListIndependentlyAndStayAtTheEnd) {
    WIN32_FIND_DATAW first = {}, second = {}, data = {};
    HANDLE one = plugin.fsFindFirstW(L"\\", &first);
    HANDLE two = plugin.fsFindFirstW(L"\\", &second);
    ASSERT_NE(one, INVALID_HANDLE_VALUE);
    ASSERT_NE(two, INVALID_HANDLE_VALUE);
    EXPECT_NE(one, two);
    ASSERT_EQ(plugin.fsFindNextW(one, &data), 1);
    EXPECT_STREQ(data.cFileName, L"Readme.txt");
    ASSERT_EQ(plugin.fsFindNextW(one, &data), 1);
    EXPECT_STREQ(data.cFileName, L"Readme_ru.txt");
    ASSERT_EQ(plugin.fsFindNextW(two, &data), 1);
    EXPECT_STREQ(data.cFileName, L"Readme.txt");
    // Asked twice on purpose: a finished listing must neither start over nor step past its end.
    EXPECT_EQ(plugin.fsFindNextW(one, &data), 0);
    EXPECT_EQ(plugin.fsFindNextW(one, &data), 0);
    EXPECT_EQ(plugin.fsFindClose(one), 0);
    ASSERT_EQ(plugin.fsFindNextW(two, &data), 1);
    EXPECT_STREQ(data.cFileName, L"Readme_ru.txt");
    EXPECT_EQ(plugin.fsFindClose(two), 0);

    // Handles the host never got from the plugin are not followed.
    EXPECT_EQ(plugin.fsFindNextW(nullptr, &data), 0);
    EXPECT_EQ(plugin.fsFindNextW(INVALID_HANDLE_VALUE, &data), 0);
    EXPECT_EQ(plugin.fsFindClose(nullptr), 0);
    EXPECT_EQ(plugin.fsFindClose(INVALID_HANDLE_VALUE), 0);
    SetLastError(0xdeadbeef);
    EXPECT_EQ(plugin.fsFindFirstW(L"\\", nullptr), INVALID_HANDLE_VALUE);
}

// Names are matched without regard to case, but the progress callback must receive the name
// exactly as the host spelled it, so "\\README.TXT" is reported in capitals.
TEST_F(PanelTest, CopyOutGivesTheResourceBytesWithTwoProgressCalls) {
    struct Case {
        const wchar_t* name;
        int resource;
    } cases[] = {{L"\\Readme.txt", SHREDMOOR_GUIDE_RESOURCE},
                 {L"\\README.TXT", SHREDMOOR_GUIDE_RESOURCE},
                 {L"\\readme_RU.txt", SHREDMOOR_GUIDE_RU_RESOURCE}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::string(c.name, c.name + wcslen(c.name)));
        // SetUp clears the recorder once per test, not once per row, so calls from the row before
        // would otherwise be counted.
        progressRecorder = {};
        const std::wstring target = folder / (std::to_wstring(c.resource) + L"out.txt");
        // The first two rows share a resource number and so the same target. Without the removal
        // the second would find the first one's file and, with flags 0, be refused with 1.
        testing_support::removeTree(target);
        EXPECT_EQ(plugin.fsGetFileW(c.name, target.c_str(), 0, nullptr), 0);
        const std::vector<std::uint8_t> expected = resourceBytes(c.resource);
        // resourceBytes is empty for a missing resource, and an empty output file would then
        // compare as equal; this stops the case first.
        ASSERT_GT(expected.size(), 3u);
        EXPECT_EQ(testing_support::readFile(target), expected);
        ASSERT_EQ(progressRecorder.calls.size(), 2u);
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(progressRecorder.calls[i].pluginNumber, pluginNumber);
            EXPECT_EQ(progressRecorder.calls[i].source, c.name);
            EXPECT_EQ(progressRecorder.calls[i].target, target);
        }
        EXPECT_EQ(progressRecorder.calls[0].percent, 0);
        EXPECT_EQ(progressRecorder.calls[1].percent, 100);
    }
    // The ANSI twin copies the same bytes.
    const std::wstring wideTarget = folder / L"ansi.txt";
    // The path is narrowed character by character, so this part relies on the temporary folder's
    // path being plain ASCII.
    const std::string target(wideTarget.begin(), wideTarget.end());
    EXPECT_EQ(plugin.fsGetFile("\\readme.txt", target.c_str(), 0, nullptr), 0);
    EXPECT_EQ(testing_support::readFile(wideTarget), resourceBytes(SHREDMOOR_GUIDE_RESOURCE));
}

// Results follow the host's plugin interface: 0 copied, 1 target exists, 2 no such file, 4 write
// error, 5 aborted, 6 not supported. Flags are bits: 1 overwrite, 2 resume, 4 move, so 5 is a move
// with overwrite. The rows also fix the order of checks: an unknown name with the move flag gives
// 2, not 6, so the name is judged first.
TEST_F(PanelTest, CopyOutRespectsExistingTargetsMoveAndAbort) {
    // Meant to be longer than the guide, so that an overwrite which did not shorten the file would
    // leave old bytes at its end and fail the comparison.
    const std::vector<std::uint8_t> older = testing_support::patternBytes(200000, 9);
    enum Setup { Nothing, ExistingFile, ExistingFolder };
    struct Case {
        const char* what;
        const wchar_t* name;
        Setup setup;
        int flags;
        // Counted from 0: 0 aborts at the first call (0 %), 1 at the second (100 %), and -1 lets
        // every call continue.
        int abortAtCall;
        int expected;
        // Refusals come before any progress is shown, hence 0. Overwriting a folder gives 1: the 0
        // % call is made, then the write fails and the 100 % call never follows.
        size_t progressCalls;
        bool documentWritten;
    } cases[] = {
        {"existing file kept", L"\\Readme.txt", ExistingFile, 0, -1, 1, 0, false},
        {"existing folder kept", L"\\Readme.txt", ExistingFolder, 0, -1, 1, 0, false},
        {"resume is no overwrite", L"\\Readme.txt", ExistingFile, 2, -1, 1, 0, false},
        {"overwrite replaces a longer file", L"\\Readme.txt", ExistingFile, 1, -1, 0, 2, true},
        {"overwrite cannot replace a folder", L"\\Readme.txt", ExistingFolder, 1, -1, 4, 1, false},
        {"move refused", L"\\Readme.txt", Nothing, 4, -1, 6, 0, false},
        {"move with overwrite refused", L"\\Readme.txt", ExistingFile, 5, -1, 6, 0, false},
        {"abort at 0 %", L"\\Readme.txt", Nothing, 0, 0, 5, 1, false},
        {"abort at 100 % is too late", L"\\Readme.txt", Nothing, 0, 1, 0, 2, true},
        {"no leading backslash", L"Readme.txt", Nothing, 0, -1, 2, 0, false},
        {"guide entry", guidePath.c_str(), Nothing, 0, -1, 2, 0, false},
        {"unknown name", L"\\Readme.doc", Nothing, 0, -1, 2, 0, false},
        // A soft hyphen, which a comparison by language rules skips.
        {"a name the file system tells apart", L"\\Read\u00ADme.txt", Nothing, 0, -1, 2, 0, false},
        {"deeper path", L"\\x\\Readme.txt", Nothing, 4, -1, 2, 0, false},
        {"root", L"\\", Nothing, 0, -1, 2, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::wstring target = folder / L"target.txt";
        // All rows use one target path, so whatever the row before left there must go before the
        // setup is applied.
        testing_support::removeTree(target);
        if (c.setup == ExistingFile) testing_support::writeFile(target, older);
        // The inner folder makes the target non-empty, and finding it afterwards proves that the
        // folder was not removed and made again.
        if (c.setup == ExistingFolder) testing_support::makeFolders(target + L"\\inner");
        progressRecorder = {};
        // Must come after the reset, which would wipe it.
        progressRecorder.abortAtCall = c.abortAtCall;
        EXPECT_EQ(plugin.fsGetFileW(c.name, target.c_str(), c.flags, nullptr), c.expected);
        EXPECT_EQ(progressRecorder.calls.size(), c.progressCalls);
        if (c.documentWritten) {
            // Every row that writes a document copies "\\Readme.txt", so one resource serves for
            // all of them.
            EXPECT_EQ(testing_support::readFile(target), resourceBytes(SHREDMOOR_GUIDE_RESOURCE));
        } else if (c.setup == ExistingFile) {
            EXPECT_EQ(testing_support::readFile(target), older);
        } else if (c.setup == ExistingFolder) {
            EXPECT_TRUE(testing_support::exists(target + L"\\inner"));
        } else {
            // Also covers the abort at 0 %: no empty or partial file may stay behind.
            EXPECT_FALSE(testing_support::exists(target));
        }
    }
}

TEST_F(PanelTest, CopyOutToTargetsThatCannotBeWritten) {
    // The filling is computed from the folder's length, so the whole path has 32767 characters
    // wherever the temporary folder lies; a folder path of 40 gets 32727 letters.
    const std::wstring longTarget = folder.path() + std::wstring(32767 - folder.path().size(), L'a');
    const std::string longAnsi(longTarget.begin(), longTarget.end());
    const std::wstring missingFolder = folder / L"missing\\target.txt";
    struct Case {
        const char* what;
        const wchar_t* target;
        int expected;
    } cases[] = {
        {"folder does not exist", missingFolder.c_str(), 4},
        {"32767 characters", longTarget.c_str(), 4},
        {"absent target", nullptr, 4},
        {"empty target", L"", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(plugin.fsGetFileW(L"\\Readme.txt", c.target, 0, nullptr), c.expected);
    }
    EXPECT_EQ(plugin.fsGetFile("\\Readme.txt", longAnsi.c_str(), 0, nullptr), 4);
    // With both source and target absent the answer is 2 and not 4, so the source name is judged
    // before the target.
    EXPECT_EQ(plugin.fsGetFile(nullptr, nullptr, 0, nullptr), 2);
    EXPECT_EQ(plugin.fsGetFile("\\\x81\xff", "C:\\x", 0, nullptr), 2);
    EXPECT_EQ(plugin.fsGetFileW(nullptr, nullptr, 0, nullptr), 2);
    // No failed copy may leave anything behind, which includes creating the missing folder on the
    // way.
    EXPECT_EQ(testing_support::listFolder(folder.path()), std::vector<std::wstring>{});
}

// -1 asks the host to open the document itself, 0 means handled and 1 means refused. Verbs are
// matched exactly, so "Open" is refused, while document names ignore case. A name that is no
// document, even an absent one, gets the about box for "open" and "properties"; "properties" on a
// document is refused without a box.
TEST_F(PanelTest, VerbsOpenDocumentsThroughTheHostAndShowTheAboutTextElsewhere) {
    common::UniqueWindow hostWindow = standin::createHostWindow();
    ASSERT_TRUE(hostWindow);
    const std::wstring longName = L"\\" + std::wstring(32766, L'x');
    struct Case {
        const wchar_t* name;
        const wchar_t* verb;
        int expected;
        // True in exactly the rows that expect 0; with -1 or 1 no message box may appear.
        bool about;
    } cases[] = {
        {L"\\Readme_ru.txt", L"open", -1, false},
        {L"\\readme.TXT", L"open", -1, false},
        {L"\\Readme.txt", L"openwith", -1, false},
        {L"\\Readme_ru.txt", L"properties", 1, false},
        {L"\\Readme.txt", L"Open", 1, false},
        {L"\\Readme.txt", nullptr, 1, false},
        {L"\\Readme.txt", L"", 1, false},
        {guidePath.c_str(), L"open", 0, true},
        {L"\\", L"properties", 0, true},
        {L"\\", L"open", 0, true},
        {guidePath.c_str(), L"properties", 0, true},
        {nullptr, L"open", 0, true},
        {L"", L"properties", 0, true},
        {L"Readme.txt", L"open", 0, true},
        {longName.c_str(), L"open", 0, true},
        {L"\\", L"Properties", 1, false},
        {L"\\", L"quote del", 1, false},
        {L"\\", L"chmod 777", 1, false},
        {L"\\", nullptr, 1, false},
        {nullptr, nullptr, 1, false},
    };
    for (const Case& c : cases) {
        // Absent names and verbs are replaced before their length is taken, and the long name is
        // cut to 30 characters to keep failure messages readable.
        SCOPED_TRACE(testing::Message() << (c.name == nullptr ? "absent" : std::string(c.name, c.name + std::min<size_t>(wcslen(c.name), 30)))
                                        << " / " << (c.verb == nullptr ? "absent" : std::string(c.verb, c.verb + wcslen(c.verb))));
        // Created anew for each row, so seen() holds only the boxes of this one call.
        MessageBoxAnswerer answerer;
        EXPECT_EQ(plugin.fsExecuteFileW(hostWindow.get(), c.name, c.verb), c.expected);
        if (!c.about) {
            EXPECT_TRUE(answerer.seen().empty());
            continue;
        }
        ASSERT_EQ(answerer.seen().size(), 1u);
        EXPECT_EQ(answerer.seen()[0].caption, common::texts::messageCaption);
        EXPECT_EQ(answerer.seen()[0].text, aboutText);
        EXPECT_EQ(answerer.seen()[0].style, static_cast<UINT>(MB_OK | MB_ICONINFORMATION));
        // The box must belong to the window passed in, so that it is modal to the host.
        EXPECT_EQ(answerer.seen()[0].owner, hostWindow.get());
    }

    // The ANSI call must decide as the wide one does. The last row uses bytes outside ASCII for
    // both name and verb, and is refused like any other unknown verb.
    struct AnsiCase {
        const char* name;
        const char* verb;
        int expected;
        size_t boxes;
    } ansiCases[] = {
        {"\\readme_ru.txt", "open", -1, 0}, {"\\Readme.txt", nullptr, 1, 0}, {"\\", "properties", 0, 1},
        {nullptr, "open", 0, 1},           {"\\", nullptr, 1, 0},          {"\\\x81\xff", "\x81\xff", 1, 0},
    };
    for (const AnsiCase& c : ansiCases) {
        SCOPED_TRACE(testing::Message() << (c.name ? c.name : "absent") << " / " << (c.verb ? c.verb : "absent"));
        MessageBoxAnswerer answerer;
        EXPECT_EQ(plugin.fsExecuteFile(hostWindow.get(), c.name, c.verb), c.expected);
        ASSERT_EQ(answerer.seen().size(), c.boxes);
        if (c.boxes == 1) {
            EXPECT_EQ(answerer.seen()[0].text, aboutText);
        }
    }
}

TEST_F(PanelTest, IconGroupHoldsEightPngImagesInUsEnglish) {
    const HMODULE module = plugin.module.get();
    const WORD english = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
    for (int number : {SHREDMOOR_GUIDE_RESOURCE, SHREDMOOR_GUIDE_RU_RESOURCE}) {
        EXPECT_NE(FindResourceExW(module, RT_RCDATA, MAKEINTRESOURCEW(number), english), nullptr) << number;
    }
    HRSRC group = FindResourceExW(module, RT_GROUP_ICON, MAKEINTRESOURCEW(SHREDMOOR_ICON_RESOURCE), english);
    ASSERT_NE(group, nullptr);
    const auto* bytes = static_cast<const std::uint8_t*>(LockResource(LoadResource(module, group)));
    // A 6-byte header plus eight 14-byte entries makes 118 bytes, so the reads in the loop stay
    // inside the resource.
    ASSERT_GE(SizeofResource(module, group), 6u + 8u * 14u);
    // The group's directory: reserved, type 1, count; 14-byte entries.
    EXPECT_EQ(bytes[2], 1);
    ASSERT_EQ(bytes[4], 8);
    const int sizes[] = {16, 20, 24, 32, 40, 48, 64, 256};
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(sizes[i]);
        const std::uint8_t* entry = bytes + 6 + 14 * i;
        // Width and height have one byte each, so 256 does not fit and is stored as 0; the
        // remainder gives just that and leaves the smaller sizes as they are.
        EXPECT_EQ(entry[0], sizes[i] % 256);
        EXPECT_EQ(entry[1], sizes[i] % 256);
        EXPECT_EQ(entry[6] | (entry[7] << 8), 32);  // bits per pixel
        // In a resource the entry ends with the 2-byte number of an RT_ICON resource, where an
        // .ico file would have a 4-byte file offset.
        const WORD id = static_cast<WORD>(entry[12] | (entry[13] << 8));
        HRSRC image = FindResourceExW(module, RT_ICON, MAKEINTRESOURCEW(id), english);
        ASSERT_NE(image, nullptr);
        // The 8-byte signature and the chunk's 4-byte length and 4-byte type come first, so the
        // width starts at offset 16 and the height at 20. Only their low two bytes are compared,
        // enough for 256, stored as 01 00.
        const auto* png = static_cast<const std::uint8_t*>(LockResource(LoadResource(module, image)));
        ASSERT_GT(SizeofResource(module, image), 24u);
        EXPECT_EQ(std::memcmp(png, "\x89PNG\r\n\x1a\n", 8), 0);
        // IHDR: width and height big-endian, 8 bits per channel, colour type 6 (RGBA).
        EXPECT_EQ((png[18] << 8) | png[19], sizes[i]);
        EXPECT_EQ((png[22] << 8) | png[23], sizes[i]);
        EXPECT_EQ(png[24], 8);
        EXPECT_EQ(png[25], 6);
    }
}

namespace {

// One string of a version block: its key in UTF-16 with the terminating
// zero, padding to a 4-byte boundary, then the value up to its zero.
std::wstring versionString(const std::uint8_t* block, std::size_t size, const std::wstring& key) {
    // The view spans the whole block, zeros included, so the search can run across all its strings
    // without walking the nested structure.
    const std::wstring_view text(reinterpret_cast<const wchar_t*>(block), size / sizeof(wchar_t));
    // The terminating zero is part of the search, so a longer key that merely begins with this one
    // is not taken for it.
    const std::size_t at = text.find(std::wstring_view(key.c_str(), key.size() + 1));
    // A text naming the key, not an empty string, so that the failed comparison tells which key is
    // missing.
    if (at == std::wstring_view::npos) return L"(no " + key + L")";
    // Rounds up to a multiple of 4. "ProductVersion" found at character 100 ends, with its zero,
    // at byte 115 * 2 = 230, and the value starts at 232.
    const std::size_t valueByte = ((at + key.size() + 1) * sizeof(wchar_t) + 3) & ~std::size_t{3};
    // substr throws when its start lies past the end, so a key at the very end of the block is
    // clamped to an empty value.
    const std::wstring_view rest = text.substr(std::min(valueByte / sizeof(wchar_t), text.size()));
    return std::wstring(rest.substr(0, rest.find(L'\0')));
}

}  // namespace

// What Windows shows in the plugin file's properties: the version, the beta
// marked as a prerelease, and the file name of this build.
TEST_F(PanelTest, VersionBlockNamesTheBetaAndMarksItAsPrerelease) {
    const HMODULE module = plugin.module.get();
    HRSRC found = FindResourceExW(module, RT_VERSION, MAKEINTRESOURCEW(SHREDMOOR_VERSION_RESOURCE),
                                  MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
    ASSERT_NE(found, nullptr);
    const auto* block = static_cast<const std::uint8_t*>(LockResource(LoadResource(module, found)));
    const DWORD size = SizeofResource(module, found);
    // The fixed part follows a 6-byte header and the key "VS_VERSION_INFO"
    // with its zero, at the next 4-byte boundary: offset 40.
    ASSERT_GE(size, 40u + sizeof(VS_FIXEDFILEINFO));
    VS_FIXEDFILEINFO fixed;
    // Copied out because the block is only a run of bytes; this avoids reading it through a
    // pointer of another type.
    std::memcpy(&fixed, block + 40, sizeof(fixed));
    EXPECT_EQ(fixed.dwSignature, static_cast<DWORD>(VS_FFI_SIGNATURE));
    // major.minor in the high word, patch.0 in the low word.
    constexpr DWORD versionHigh = MAKELONG(SHREDMOOR_VERSION_MINOR, SHREDMOOR_VERSION_MAJOR);
    // MAKELONG takes the low word first, which is why minor stands before major above and 0 before
    // the patch here: patch 3 gives 0x00030000.
    constexpr DWORD versionLow = MAKELONG(0, SHREDMOOR_VERSION_PATCH);
    EXPECT_EQ(fixed.dwFileVersionMS, versionHigh);
    EXPECT_EQ(fixed.dwFileVersionLS, versionLow);
    EXPECT_EQ(fixed.dwProductVersionMS, versionHigh);
    EXPECT_EQ(fixed.dwProductVersionLS, versionLow);
    // Only flags whose bit is set in the mask are valid, so the others are dropped first.
    // Comparing for equality also rules out further flags, such as a debug mark.
    EXPECT_EQ(fixed.dwFileFlags & fixed.dwFileFlagsMask, static_cast<DWORD>(VS_FF_PRERELEASE));

    // The empty wide literal in front of SHREDMOOR_VERSION_TEXT joins with it and makes the whole
    // text wide.
    const struct {
        const wchar_t* key;
        const wchar_t* value;
    } strings[] = {
        {L"FileVersion", L"" SHREDMOOR_VERSION_TEXT},
        {L"ProductVersion", L"" SHREDMOOR_VERSION_TEXT},
        {L"FileDescription", L"Shredmoor - secure wipe plugin for Total Commander"},
        {L"OriginalFilename", standin::shippedPluginName},
    };
    for (const auto& string : strings) {
        EXPECT_EQ(versionString(block, size, string.key), string.value);
    }
}
