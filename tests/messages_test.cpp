// The two texts that frame every run: the question that names what will be
// destroyed, and the summary that must never hide a file left behind.
#include <windows.h>

#include <gtest/gtest.h>

#include "batch/messages.h"
#include "batch/progress_outlets.h"
#include "common/names.h"
#include "common/texts.h"
#include "tools/standin/message_boxes.h"

using batch::EraseRequest;
using batch::MovedItem;
using batch::WipeTally;

namespace {

// Sits between the counts and the name list in the expected confirmation texts. It ends with one
// line break and every name line starts with its own, so a blank line parts the two. With no names
// to list, the text simply ends after that break.
const std::wstring question = L" forever. The operation cannot be reverted. Please confirm.\n";

// Builds each item's local path by gluing the panel name to a fixed folder, so "\a.txt" becomes
// "C:\local\a.txt" and an empty name leaves "C:\local". The expected texts contain no local path,
// so a text that took its names from there would fail.
EraseRequest requestOf(std::vector<std::wstring> folders, std::vector<std::wstring> panelNames) {
    EraseRequest request;
    request.folders = std::move(folders);
    for (const std::wstring& name : panelNames) request.items.push_back(MovedItem{L"C:\\local" + name, name});
    return request;
}

// Every distinct top-level name, the whole request read, pair by pair.
std::vector<std::wstring> allDistinctNames(const EraseRequest& request) {
    // Folders go in before items because the text names them in that order, and the order decides
    // which names survive a limit.
    std::vector<std::wstring> paths = request.folders;
    for (const MovedItem& item : request.items) paths.push_back(item.panelName);
    std::vector<std::wstring> names;
    for (const std::wstring& path : paths) {
        const std::wstring name = batch::topLevelName(path);
        // An empty name counts as known from the start, so a path without a top-level name adds
        // nothing to the list.
        bool known = name.empty();
        for (const std::wstring& other : names) {
            // The comparison ignores case, so the first spelling met is the one kept: "\a"
            // followed by "\A\x" leaves just "a".
            known = known || common::samePath(name, other);
        }
        if (!known) names.push_back(name);
    }
    return names;
}

// Five plain ints in a row are easy to swap: erased, removed folders, cancelled, compressed,
// failures. The failures are added one by one as C:\d\f1, C:\d\f2 and so on, with a fixed reason
// that failureLines must repeat exactly.
WipeTally tallyOf(int erased, int folders, int cancelled, int compressed, int failures) {
    WipeTally tally;
    tally.erasedFiles = erased;
    tally.removedFolders = folders;
    tally.cancelledFiles = cancelled;
    tally.compressedEncryptedSparseFiles = compressed;
    for (int i = 1; i <= failures; ++i) tally.addNotErased(L"C:\\d\\f" + std::to_wstring(i), L"is a folder");
    return tally;
}

// The count is the number of lines expected, not of failures in the tally. For eleven failures the
// case asks for ten lines and appends the "..." line itself.
std::wstring failureLines(int count) {
    std::wstring lines;
    for (int i = 1; i <= count; ++i) lines += L"\n\u2022 C:\\d\\f" + std::to_wstring(i) + L" \u2014 is a folder";
    return lines;
}

}  // namespace

TEST(CountNounTest, SingularOnlyForExactlyOne) {
    EXPECT_EQ(batch::countNoun(0, L"file"), L"0 files");
    EXPECT_EQ(batch::countNoun(1, L"file"), L"1 file");
    EXPECT_EQ(batch::countNoun(2, L"folder"), L"2 folders");
    EXPECT_EQ(batch::countNoun(100000, L"file"), L"100000 files");
}

TEST(TopLevelNameTest, FirstComponentAfterOneLeadingBackslash) {
    // Just one leading backslash is skipped. In the last case the second backslash therefore ends
    // the first component at once, and the name is empty.
    struct Case {
        const wchar_t* path;
        const wchar_t* name;
    } cases[] = {
        {L"\\a.txt", L"a.txt"}, {L"\\dir\\sub\\a.txt", L"dir"}, {L"dir\\a.txt", L"dir"},
        {L"", L""},             {L"\\", L""},                   {L"\\\\a", L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.path)));
        EXPECT_EQ(batch::topLevelName(c.path), c.name);
    }
}

TEST(ConfirmationTextTest, CountsEverythingAndNamesTheTopLevelItems) {
    // Six files lie directly in \top and six in its subfolder. All share the top-level name "top",
    // so 12 files and 2 folders are counted but a single name is listed.
    std::vector<std::wstring> twelve;
    for (int i = 0; i < 6; ++i) twelve.push_back(L"\\top\\f" + std::to_wstring(i));
    for (int i = 0; i < 6; ++i) twelve.push_back(L"\\top\\sub\\g" + std::to_wstring(i));
    // Counts come from the entries of the request and names from the distinct top-level parts, so
    // the same file twice gives "2 files" and one name. A sixth distinct name turns into "..."; in
    // the case with exactly five, "\C" is "c" again and no "..." may appear.
    struct Case {
        const char* what;
        EraseRequest request;
        std::wstring expected;
    } cases[] = {
        {"one file in the panel root", requestOf({}, {L"\\a.txt"}),
         L"You are about to erase 1 file" + question + L"\n\u2022 a.txt"},
        {"a folder without items", requestOf({L"\\empty"}, {}),
         L"You are about to erase 0 files in 1 folder" + question + L"\n\u2022 empty"},
        {"twelve files in a folder and its subfolder", requestOf({L"\\top", L"\\top\\sub"}, twelve),
         L"You are about to erase 12 files in 2 folders" + question + L"\n\u2022 top"},
        {"six distinct names", requestOf({}, {L"\\a", L"\\b", L"\\c", L"\\d", L"\\e", L"\\f"}),
         L"You are about to erase 6 files" + question +
             L"\n\u2022 a\n\u2022 b\n\u2022 c\n\u2022 d\n\u2022 e\n\u2022 ..."},
        {"exactly five distinct names", requestOf({}, {L"\\a", L"\\b", L"\\c", L"\\d", L"\\e", L"\\C"}),
         L"You are about to erase 6 files" + question + L"\n\u2022 a\n\u2022 b\n\u2022 c\n\u2022 d\n\u2022 e"},
        {"names differing only in case", requestOf({}, {L"\\Report.txt", L"\\REPORT.TXT", L"\\report.txt"}),
         L"You are about to erase 3 files" + question + L"\n\u2022 Report.txt"},
        {"folders are named before items", requestOf({L"\\z"}, {L"\\a.txt", L"\\z\\y"}),
         L"You are about to erase 2 files in 1 folder" + question + L"\n\u2022 z\n\u2022 a.txt"},
        {"an item without a panel name", requestOf({}, {L"", L"\\b.txt"}),
         L"You are about to erase 2 files" + question + L"\n\u2022 b.txt"},
        {"only items without a panel name", requestOf({}, {L""}), L"You are about to erase 1 file" + question},
        {"the same file twice", requestOf({}, {L"\\a.txt", L"\\a.txt"}),
         L"You are about to erase 2 files" + question + L"\n\u2022 a.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(batch::confirmationText(c.request), c.expected);
    }
}

TEST(ConfirmationTextTest, EarlyStopGivesTheSameNamesAsReadingEverything) {
    // Every request of up to four paths drawn from this pool, as folders or
    // as items, against a reference that reads the whole request.
    const std::vector<std::wstring> pool{L"\\a", L"\\A\\x", L"\\b", L"", L"\\c\\d", L"\\e", L"\\f", L"\\g"};
    int compared = 0;
    for (std::size_t length = 0; length <= 4; ++length) {
        // Works like the digits of a counter: each element is an index into the pool, and the loop
        // below steps through every combination of this length.
        std::vector<std::size_t> pick(length, 0);
        for (;;) {
            // The first split picks become folders and the rest items, so each combination is
            // tried from all items to all folders.
            for (std::size_t split = 0; split <= length; ++split) {
                EraseRequest request;
                for (std::size_t i = 0; i < length; ++i) {
                    if (i < split) {
                        request.folders.push_back(pool[pick[i]]);
                    } else {
                        request.items.push_back(MovedItem{L"C:\\x", pool[pick[i]]});
                    }
                }
                const std::vector<std::wstring> all = allDistinctNames(request);
                // Four paths give at most four names, so the upper limits also cover asking for
                // more names than there are.
                for (std::size_t limit = 0; limit <= 6; ++limit) {
                    // The limit is cut to the number of names, since an iterator past the end
                    // would be undefined.
                    std::vector<std::wstring> expected(all.begin(), all.begin() + std::min(limit, all.size()));
                    ASSERT_EQ(batch::leadingDistinctNames(request, limit), expected)
                        << "limit " << limit << ", split " << split;
                    ++compared;
                }
            }
            // Adds one to the first digit and carries: with eight pool entries, {7, 2} becomes {0,
            // 3}. A carry past the last digit means every combination was used. For length 0 that
            // holds at once, so the empty request is checked exactly once.
            std::size_t digit = 0;
            while (digit < length && ++pick[digit] == pool.size()) pick[digit++] = 0;
            if (digit == length) break;
        }
    }
    // Guards against loops that end early and compare nothing. The full run makes 159,159
    // comparisons: 7 limits times (length + 1) splits times 8 to the power of length, summed over
    // the lengths 0 to 4.
    EXPECT_GT(compared, 10000);

    // With 100,000 distinct names a pairwise search would not finish in the
    // test's time; the text is the same as for the first six names alone.
    EraseRequest large;
    for (int i = 0; i < 100000; ++i) {
        // This is a backslash followed by the letter n, not a line break: the names are \n0, \n1
        // and so on, each its own top-level name.
        const std::wstring name = L"\\n" + std::to_wstring(i);
        large.items.push_back(MovedItem{L"C:\\d" + name, name});
    }
    EXPECT_EQ(batch::confirmationText(large), L"You are about to erase 100000 files" + question +
                                                  L"\n\u2022 n0\n\u2022 n1\n\u2022 n2\n\u2022 n3\n\u2022 n4\n\u2022 ...");
}

TEST(SummaryTextTest, ReportsErasedCancelledFailedAndCompressedFiles) {
    // Starts after the verb, because "was" or "were" depends on the count and is written out in
    // each case.
    const std::wstring compressedNote =
        L" compressed, encrypted or sparse. Old copies of their data may remain elsewhere on the disk.";
    // Only a failure turns the icon into a warning; cancelled or compressed files alone keep the
    // information icon. Ten failures are listed in full, and the eleventh is replaced by "...".
    struct Case {
        const char* what;
        WipeTally tally;
        std::wstring expected;
        UINT icon;
    } cases[] = {
        {"nothing erased, nothing met", tallyOf(0, 0, 0, 0, 0), L"Securely erased: 0 files.", MB_ICONINFORMATION},
        {"one file and one folder", tallyOf(1, 1, 0, 0, 0), L"Securely erased: 1 file and 1 folder.",
         MB_ICONINFORMATION},
        {"cancel without failures", tallyOf(2, 0, 1, 0, 0),
         L"Securely erased: 2 files.\n\nCancelled: 1 file was left untouched.", MB_ICONINFORMATION},
        {"ten failures, all listed", tallyOf(0, 0, 0, 0, 10),
         L"Securely erased: 0 files.\n\nNot erased: 10 files:" + failureLines(10), MB_ICONWARNING},
        {"eleven failures, ten listed", tallyOf(0, 0, 0, 0, 11),
         L"Securely erased: 0 files.\n\nNot erased: 11 files:" + failureLines(10) + L"\n\u2022 ...", MB_ICONWARNING},
        {"the single-file route's failure", tallyOf(0, 0, 0, 0, 1),
         L"Securely erased: 0 files.\n\nNot erased: 1 file:" + failureLines(1), MB_ICONWARNING},
        {"one compressed file", tallyOf(1, 0, 0, 1, 0), L"Securely erased: 1 file.\n\n1 file was" + compressedNote,
         MB_ICONINFORMATION},
        {"every piece, in order", tallyOf(3, 2, 4, 5, 1),
         L"Securely erased: 3 files and 2 folders.\n\nCancelled: 4 files were left untouched.\n\nNot erased: 1 "
         L"file:" +
             failureLines(1) + L"\n\n5 files were" + compressedNote,
         MB_ICONWARNING},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(batch::summaryText(c.tally), c.expected);
        EXPECT_EQ(batch::summaryIcon(c.tally), c.icon);
    }
}

// Unlike the summary, this text gives failures as a bare count, "Not erased: 1 file.", and lists
// no paths however few there are. The outOfMemory flag changes the opening sentence alone.
TEST(UnexpectedStopTextTest, SaysWhyWhatWasErasedAndThatTheRestIsUntouched) {
    const std::wstring untouched = L"\n\nThe files it had not reached were left untouched.";
    struct Case {
        const char* what;
        WipeTally tally;
        bool outOfMemory;
        std::wstring expected;
    } cases[] = {
        {"memory ran out before anything", tallyOf(0, 0, 0, 0, 0), true,
         L"Shredmoor stopped because it ran out of memory.\n\nSecurely erased: 0 files." + untouched},
        {"something else, after files, folders and a failure", tallyOf(3, 2, 0, 0, 1), false,
         L"Shredmoor stopped because of an unexpected error.\n\nSecurely erased: 3 files and 2 folders.\n\nNot "
         L"erased: 1 file." + untouched},
        {"more failures than a summary lists", tallyOf(1, 0, 0, 0, 12), true,
         L"Shredmoor stopped because it ran out of memory.\n\nSecurely erased: 1 file.\n\nNot erased: 12 files." +
             untouched},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(batch::unexpectedStopText(c.tally, c.outOfMemory), c.expected);
    }
}

TEST(MessageBoxTest, QuestionDefaultsToNoAndOnlyYesConfirms) {
    const EraseRequest request = requestOf({}, {L"\\a.txt"});
    const progress::Run run = batch::windowRun();
    for (int press : {IDYES, IDNO}) {
        SCOPED_TRACE(press);
        // A new answerer for each press keeps its record to the one box this pass shows.
        standin::MessageBoxAnswerer answerer({press});
        EXPECT_EQ(batch::askConfirmation(request, run), press == IDYES);
        // Must be an ASSERT: the next lines read the first entry, which does not exist if no box
        // was shown.
        ASSERT_EQ(answerer.seen().size(), 1u);
        EXPECT_EQ(answerer.seen()[0].caption, common::texts::messageCaption);
        EXPECT_EQ(answerer.seen()[0].text, batch::confirmationText(request));
        // MB_DEFBUTTON2 makes No the default of a Yes/No box, so pressing Enter without reading
        // destroys nothing.
        EXPECT_EQ(answerer.seen()[0].style, static_cast<UINT>(MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2));
    }
}

TEST(MessageBoxTest, SummaryWarnsWheneverAFileWasNotErased) {
    // Cancelled files alone do not warn, while a single failure does, even beside five erased
    // files.
    struct Case {
        WipeTally tally;
        UINT style;
    } cases[] = {
        {tallyOf(0, 0, 0, 0, 0), MB_OK | MB_ICONINFORMATION},
        {tallyOf(0, 0, 3, 0, 0), MB_OK | MB_ICONINFORMATION},
        {tallyOf(5, 1, 0, 0, 1), MB_OK | MB_ICONWARNING},
    };
    const progress::Run run = batch::windowRun();
    for (const Case& c : cases) {
        SCOPED_TRACE(batch::summaryText(c.tally));
        standin::MessageBoxAnswerer answerer;
        batch::showSummary(c.tally, run);
        ASSERT_EQ(answerer.seen().size(), 1u);
        EXPECT_EQ(answerer.seen()[0].caption, common::texts::messageCaption);
        // The wording itself is checked in SummaryTextTest; here it only matters that the box
        // shows that same text.
        EXPECT_EQ(answerer.seen()[0].text, batch::summaryText(c.tally));
        EXPECT_EQ(answerer.seen()[0].style, c.style);
    }
}
