// One file end to end: what is refused and left exactly as it was, what is
// overwritten (data, slack, streams), and that the file is finished (cut,
// renamed, deleted) once the overwrite has begun, whatever happens.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "batch/progress_outlets.h"
#include "common/handle.h"
#include "common/system_text.h"
#include "common/texts.h"
#include "engine/handles.h"
#include "engine/inspect.h"
#include "engine/overwrite.h"
#include "engine/paths.h"
#include "engine/wipe_file.h"
#include "tests/engine_fakes.h"
#include "tests/support/aliased_trees.h"
#include "tests/support/identity_of.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tree_snapshot.h"
#include "tests/support/unix_links.h"
#include "tests/wipe_fixture.h"

namespace {

using engine::FileEraseResult;
using engine_fakes::progressLog;
using engine_fakes::randomLog;
using engine_fakes::changeLog;
using engine_fakes::streamLog;
using testing_support::changeTimeOf;
using testing_support::listFolder;
using testing_support::patternBytes;
using testing_support::readFile;
using testing_support::writeFile;
using Bytes = std::vector<std::uint8_t>;

constexpr ULONG MiB = 1048576;

std::uint64_t allocationSizeOf(const std::wstring& path) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    FILE_STANDARD_INFO standard{};
    GetFileInformationByHandleEx(h, FileStandardInfo, &standard, sizeof(standard));
    CloseHandle(h);
    return static_cast<std::uint64_t>(standard.AllocationSize.QuadPart);
}

// What a file turned into when its removal failed: the names it took, in
// order, and how often its removal was asked for (once, in whichever form the
// volume takes).
std::vector<std::wstring> renames() { return engine_fakes::renamedTo(); }
std::size_t removals() {
    std::size_t asked = 0;
    for (const engine_fakes::Change& change : changeLog.changes) {
        if (change.kind == FileDispositionInfo ||
            (change.kind == engine_fakes::fileDispositionInfoEx && change.succeeded)) {
            ++asked;
        }
    }
    return asked;
}

namespace texts = common::texts;

const std::wstring dataMayRemain = texts::dataMayRemain;
const std::wstring notRemoved = texts::dataMayRemainNotRemoved + std::wstring(texts::failureSeparator);

class WipeFileTest : public WipeFixture {
protected:
    const Bytes neighbourBytes = patternBytes(7000, 99);

    void SetUp() override {
        writeFile(folder / L"neighbour.txt", neighbourBytes);
        engine::seam::calls.attributesByName = engine_fakes::fakeItemAttributes;
    }

    using WipeFixture::wipe;
    FileEraseResult wipe(const std::wstring& path, const engine::FileIdentity& captured) {
        engine::EraseRun run = engine::startEraseRun();
        return resultOf(engine::wipeFile(path, outlet, counts, {captured, {}}, run));
    }

    // Names in the folder besides the neighbour, which must never change.
    std::vector<std::wstring> othersInFolder() {
        EXPECT_TRUE(readFile(folder / L"neighbour.txt") == neighbourBytes) << "a file beside the wiped one changed";
        std::vector<std::wstring> names = listFolder(folder.path());
        std::erase(names, L"neighbour.txt");
        return names;
    }

    // The one file a failed removal left behind, under its last random name.
    std::wstring leftOverName() {
        const std::vector<std::wstring> names = renames();
        return names.size() == 3 ? names.back() : L"";
    }
};

// The data calls of an erase, in order: 'w' a write, 'f' a flush, 'c' a cut.
std::string dataCalls;
BOOL WINAPI recordedWrite(HANDLE file, LPCVOID bytes, DWORD size, LPDWORD written, LPOVERLAPPED overlapped) {
    dataCalls += 'w';
    return WriteFile(file, bytes, size, written, overlapped);
}
BOOL WINAPI recordedFlush(HANDLE file) {
    dataCalls += 'f';
    return FlushFileBuffers(file);
}
BOOL WINAPI recordedCut(HANDLE file) {
    dataCalls += 'c';
    return SetEndOfFile(file);
}

TEST_F(WipeFileTest, ErasesDataAndSlackThenRenamesAndDeletes) {
    engine::seam::calls.writeFile = recordedWrite;
    engine::seam::calls.flushFile = recordedFlush;
    engine::seam::calls.cutFile = recordedCut;
    struct Case {
        const wchar_t* name;
        std::size_t size;
        DWORD attributes;
    } cases[] = {
        {L"five-thousand.bin", 5000, FILE_ATTRIBUTE_NORMAL},
        {L"empty.txt", 0, FILE_ATTRIBUTE_NORMAL},
        {L"kept-away.doc", 3000, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN},
        {L"sys.dat", 1, FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY},
        {L"two-blocks.bin", MiB + 17, FILE_ATTRIBUTE_NORMAL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring path = folder / c.name;
        writeFile(path, patternBytes(c.size, 4));
        const std::uint64_t allocation = allocationSizeOf(path);
        const std::uint64_t slack = allocation > c.size ? allocation - c.size : 0;
        if (c.size == 5000) {
            EXPECT_GT(allocation, 5000u) << "whole clusters are reported, so there is slack to write";
        }
        SetFileAttributesW(path.c_str(), c.attributes);
        reporter = progress::ProgressReporter{run};
        randomLog = {};
        progressLog.doneBytes.clear();
        changeLog = {};
        reason.clear();
        dataCalls.clear();

        EXPECT_EQ(wipe(path), FileEraseResult::Erased);
        EXPECT_EQ(reason, L"");
        // Whatever was written reached the drive before the cut handed its
        // clusters back, and what the cut freed reached it after.
        const std::size_t firstCut = dataCalls.find('c');
        ASSERT_NE(firstCut, std::string::npos) << dataCalls;
        if (c.size > 0) EXPECT_EQ(dataCalls.substr(firstCut - 1, 1), "f") << dataCalls;
        EXPECT_EQ(dataCalls.back(), 'f') << dataCalls;
        std::vector<ULONG> expectedDraws;
        for (std::uint64_t left = c.size; left > 0; left -= expectedDraws.back()) {
            expectedDraws.push_back(static_cast<ULONG>(std::min<std::uint64_t>(left, MiB)));
        }
        if (slack > 0) expectedDraws.push_back(static_cast<ULONG>(slack));
        const std::size_t nameLength = std::wstring(c.name).size();
        expectedDraws.insert(expectedDraws.end(), 3, static_cast<ULONG>(nameLength));
        EXPECT_EQ(randomLog.sizes, expectedDraws) << "data, then slack, then three names";
        EXPECT_EQ(reporter.totalBytes, c.size + slack);
        EXPECT_EQ(reporter.doneBytes, c.size + slack);
        if (c.size + slack > 0) {
            ASSERT_FALSE(progressLog.doneBytes.empty());
            EXPECT_EQ(progressLog.doneBytes.back(), c.size + slack);
        }
        EXPECT_EQ(renames().size(), 3u);
        EXPECT_EQ(removals(), 1u);
        EXPECT_TRUE(othersInFolder().empty());
        EXPECT_EQ(counts.compressedEncryptedSparseFiles, 0);
    }
}

TEST_F(WipeFileTest, BatchProgressIsLeftToTheBatchAndOnlyGrows) {
    const std::wstring path = folder / L"a.bin";
    writeFile(path, patternBytes(5000, 4));
    const std::uint64_t allocation = std::max<std::uint64_t>(allocationSizeOf(path), 5000);
    progress::Run underWindow = batch::windowRun();
    reporter = progress::ProgressReporter{underWindow};
    reporter.totalBytes = 1000000;
    reporter.doneBytes = 100;
    batch::WindowProgress window(reporter, underWindow);

    EXPECT_EQ(resultOf(engine::wipeFile(path, window, counts)), FileEraseResult::Erased);
    EXPECT_EQ(reporter.totalBytes, 1000000u);
    EXPECT_EQ(reporter.doneBytes, 100 + allocation);
    EXPECT_TRUE(progressLog.doneBytes.empty()) << "a batch never calls the host";
    EXPECT_TRUE(othersInFolder().empty());
}

TEST_F(WipeFileTest, RefusedFilesAreLeftExactlyAsTheyWere) {
    // Held open by another program, without sharing.
    const std::wstring held = folder / L"held.txt";
    writeFile(held, patternBytes(4000, 1));
    SetFileAttributesW(held.c_str(), FILE_ATTRIBUTE_READONLY);
    const DWORD heldAttributes = GetFileAttributesW(held.c_str());
    HANDLE other = CreateFileW(held.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    EXPECT_EQ(wipe(held), FileEraseResult::WriteFailed);
    CloseHandle(other);
    EXPECT_EQ(reason, texts::inUseReason);
    EXPECT_EQ(GetFileAttributesW(held.c_str()), heldAttributes) << "read-only again";
    EXPECT_TRUE(readFile(held) == patternBytes(4000, 1));

    // A second name for the same data.
    const std::wstring linked = folder / L"linked.txt";
    const std::wstring second = folder / L"second-name.txt";
    writeFile(linked, patternBytes(4000, 2));
    ASSERT_TRUE(CreateHardLinkW(second.c_str(), linked.c_str(), nullptr));
    SetFileAttributesW(linked.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_COMPRESSED);
    const DWORD linkedAttributes = GetFileAttributesW(linked.c_str());
    const LONGLONG linkedChanged = changeTimeOf(linked, FILE_FLAG_OPEN_REPARSE_POINT);
    reason.clear();
    EXPECT_EQ(wipe(linked), FileEraseResult::WriteFailed);
    EXPECT_EQ(reason, texts::hardLinksReason);
    EXPECT_EQ(GetFileAttributesW(linked.c_str()), linkedAttributes);
    EXPECT_EQ(changeTimeOf(linked, FILE_FLAG_OPEN_REPARSE_POINT), linkedChanged)
        << "told before the hidden attribute is cleared";
    EXPECT_TRUE(readFile(linked) == patternBytes(4000, 2));
    EXPECT_TRUE(readFile(second) == patternBytes(4000, 2));

    // A folder, and a path that does not exist.
    writeFile(folder / L"sub\\inside.txt", patternBytes(10, 3));
    reason.clear();
    EXPECT_EQ(wipe(folder / L"sub"), FileEraseResult::NotSupported);
    EXPECT_EQ(reason, texts::folderReason);
    EXPECT_TRUE(readFile(folder / L"sub\\inside.txt") == patternBytes(10, 3));
    reason.clear();
    EXPECT_EQ(wipe(folder / L"missing.txt"), FileEraseResult::NotFound);
    EXPECT_EQ(reason, common::systemErrorText(ERROR_FILE_NOT_FOUND));

    EXPECT_TRUE(randomLog.sizes.empty()) << "nothing written, not even a name drawn";
    EXPECT_TRUE(renames().empty());
    EXPECT_EQ(removals(), 0u);
    EXPECT_EQ(counts.compressedEncryptedSparseFiles, 0) << "refused files are not counted";
    EXPECT_EQ(othersInFolder(), (std::vector<std::wstring>{L"held.txt", L"linked.txt", L"second-name.txt", L"sub"}));
}

TEST_F(WipeFileTest, FilesInTheWindowsFolderAreRefusedBeforeTheyAreLookedAt) {
    wchar_t windows[MAX_PATH] = {};
    ASSERT_GT(GetSystemWindowsDirectoryW(windows, MAX_PATH), 0u);
    const std::wstring existing = std::wstring(windows) + L"\\shredmoor-wipe-test.bin";
    const std::wstring missing = std::wstring(windows) + L"\\system32\\shredmoor-no-such-file.bin";
    writeFile(existing, patternBytes(3000, 6));
    for (const std::wstring& path : {existing, engine::toLongPath(existing), missing, engine::toLongPath(missing)}) {
        SCOPED_TRACE(testing::PrintToString(path));
        reason.clear();
        EXPECT_EQ(wipe(path), FileEraseResult::WriteFailed);
        EXPECT_EQ(reason, texts::protectedReason);
    }
    EXPECT_EQ(engine_fakes::itemLog.attributeQueries, 0);
    EXPECT_TRUE(randomLog.sizes.empty());
    EXPECT_TRUE(readFile(existing) == patternBytes(3000, 6));
    DeleteFileW(existing.c_str());
}

TEST_F(WipeFileTest, ACancelFinishesTheFileWithoutWritingMore) {
    struct Case {
        const char* name;
        bool removalFails;
        FileEraseResult result;
        std::wstring reason;
    } cases[] = {
        {"removed", false, FileEraseResult::Aborted, texts::stoppedReason + dataMayRemain},
        {"removal fails", true, FileEraseResult::WriteFailed,
         texts::stoppedReason + notRemoved +
             common::systemErrorText(ERROR_ACCESS_DENIED)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring path = folder / L"three-blocks.bin";
        writeFile(path, patternBytes(2621440, 8));
        reporter = progress::ProgressReporter{run};
        randomLog = {};
        progressLog.doneBytes.clear();
        progressLog.cancelAtCall = 1;
        engine_fakes::fakeNamedStreams({{L"::$DATA", 2621440}, {L":one:$DATA", 10}});
        changeLog = {};
        changeLog.failRemovals = c.removalFails;
        reason.clear();

        EXPECT_EQ(wipe(path), c.result);
        EXPECT_EQ(reason, c.reason);
        EXPECT_EQ(engine_fakes::dataRequests(), std::vector<ULONG>{MiB}) << "later blocks and slack unwritten";
        // The host may be served again while the stopped file is finished
        // (a flush that takes long keeps it answered), but nothing more is
        // counted after the block the stop came in.
        ASSERT_FALSE(progressLog.doneBytes.empty());
        EXPECT_EQ(progressLog.doneBytes.front(), MiB);
        EXPECT_TRUE(std::all_of(progressLog.doneBytes.begin(), progressLog.doneBytes.end(),
                                [](std::uint64_t done) { return done == MiB; }));
        EXPECT_EQ(streamLog.listings, 0) << "no stream visited";
        EXPECT_EQ(renames().size(), 3u);
        EXPECT_EQ(removals(), 1u);
        if (c.removalFails) {
            const std::wstring left = leftOverName();
            EXPECT_EQ(othersInFolder(), std::vector<std::wstring>{left});
            EXPECT_TRUE(readFile(folder / left).empty()) << "truncated before the removal";
            DeleteFileW((folder / left).c_str());
        }
        EXPECT_TRUE(othersInFolder().empty());
    }
}

TEST_F(WipeFileTest, OverwriteFailuresStillTruncateAndRemoveTheFile) {
    struct Case {
        const char* name;
        std::size_t failRandomAt;
        const wchar_t* failStreamOpen;
        bool removalFails;
        std::wstring reason;
    } cases[] = {
        {"random source fails in the data", 2, L"", false, texts::randomSourceReason + dataMayRemain},
        {"a stream cannot be opened", 0, L":one:$DATA", false,
         texts::streamUnopenedReason + std::wstring(L":one:$DATA") + texts::failureSeparator +
             common::withoutFinalStop(common::systemErrorText(ERROR_ACCESS_DENIED)) +
             dataMayRemain},
        {"complete overwrite, removal fails", 0, L"", true,
         texts::overwrittenNotRemoved + std::wstring(texts::failureSeparator) +
             common::systemErrorText(ERROR_ACCESS_DENIED)},
        {"failed overwrite, removal fails", 2, L"", true,
         texts::randomSourceReason + notRemoved + common::systemErrorText(ERROR_ACCESS_DENIED)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring path = folder / L"victim.bin";
        writeFile(path, patternBytes(2 * MiB + 100, 8));
        writeFile(path + L".one", patternBytes(50, 9));
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY);
        reporter = progress::ProgressReporter{run};
        randomLog = {};
        randomLog.failAtCall = c.failRandomAt;
        engine_fakes::fakeNamedStreams({{L":one:$DATA", 50}});
        streamLog.failOpenOf = c.failStreamOpen;
        changeLog = {};
        changeLog.failRemovals = c.removalFails;
        reason.clear();

        EXPECT_EQ(wipe(path), FileEraseResult::WriteFailed);
        EXPECT_EQ(reason, c.reason);
        EXPECT_EQ(streamLog.listings, c.failRandomAt ? 0 : 1) << "streams only after a complete data overwrite";
        EXPECT_EQ(renames().size(), 3u);
        EXPECT_EQ(removals(), 1u);
        EXPECT_TRUE(readFile(path + L".one") == patternBytes(50, 9) || *c.failStreamOpen == 0);
        DeleteFileW((path + L".one").c_str());
        if (c.removalFails) {
            const std::wstring left = leftOverName();
            EXPECT_EQ(othersInFolder(), std::vector<std::wstring>{left});
            EXPECT_TRUE(readFile(folder / left).empty()) << "truncated before the removal";
            EXPECT_EQ(GetFileAttributesW((folder / left).c_str()) & FILE_ATTRIBUTE_READONLY, 0u)
                << "attributes are not restored once the overwrite began";
            DeleteFileW((folder / left).c_str());
        }
        EXPECT_TRUE(othersInFolder().empty());
    }
}

TEST_F(WipeFileTest, NamedStreamsAreOverwrittenThroughTheFilesOwnHandle) {
    const std::wstring path = folder / L"with-streams.txt";
    writeFile(path, patternBytes(5000, 1));
    const std::uint64_t allocation = std::max<std::uint64_t>(allocationSizeOf(path), 5000);
    writeFile(path + L".notes", patternBytes(3000, 2));
    engine_fakes::fakeNamedStreams({{L"::$DATA", 5000}, {L":notes:$DATA", 3000}});
    const std::wstring finalPath = engine_fakes::finalPathOfPath(path);

    EXPECT_EQ(wipe(path), FileEraseResult::Erased);
    EXPECT_EQ(reason, L"");
    EXPECT_EQ(streamLog.filePath, finalPath) << "listed through the file's handle";
    EXPECT_EQ(streamLog.opened, std::vector<std::wstring>{L":notes:$DATA"});
    EXPECT_EQ(reporter.totalBytes, allocation);
    EXPECT_EQ(reporter.doneBytes, allocation + 3000) << "stream bytes count on top of the file's own";
    const Bytes notes = readFile(path + L".notes");
    ASSERT_EQ(notes.size(), 3000u);
    ASSERT_GE(randomLog.blocks.size(), 2u);
    EXPECT_TRUE(notes == randomLog.blocks[allocation > 5000 ? 2 : 1]);
}

// Only a name surrogate (symbolic link, junction, mount point) is a link
// whose removal leaves everything else alone. Every other reparse point keeps
// the file's data: deleting it unwritten would free that data while the
// summary reported success. A file whose data is elsewhere is not fetched.
TEST_F(WipeFileTest, ReparsePointsAreLinksOnlyWhenTheirTagSaysSo) {
    constexpr DWORD reparse = FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_ARCHIVE;
    constexpr DWORD pinned = 0x00080000;
    const auto tag = [](auto value) { return static_cast<DWORD>(value); };
    enum Outcome { LinkDeleted, LinkKept, Overwritten, Untouched };
    const std::wstring accessDenied = common::systemErrorText(ERROR_ACCESS_DENIED);
    const std::wstring onlineOnly = texts::onlineOnlyReason;
    struct Case {
        const char* name;
        DWORD attributes;
        DWORD tag;
        DWORD tagError;
        bool deleteFails;
        FileEraseResult result;
        std::wstring reason;
        Outcome outcome;
    } cases[] = {
        {"symbolic link", reparse, tag(IO_REPARSE_TAG_SYMLINK), 0, false, FileEraseResult::Erased, L"", LinkDeleted},
        {"junction or mount point", reparse, tag(IO_REPARSE_TAG_MOUNT_POINT), 0, false, FileEraseResult::Erased, L"",
         LinkDeleted},
        {"WSL symbolic link", reparse, 0xA000001D, 0, false, FileEraseResult::Erased, L"", LinkDeleted},
        {"link that cannot be deleted", reparse | FILE_ATTRIBUTE_READONLY, tag(IO_REPARSE_TAG_SYMLINK), 0, true,
         FileEraseResult::WriteFailed, texts::linkNotRemoved + std::wstring(texts::failureSeparator) + accessDenied, LinkKept},
        {"link to a folder", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT, tag(IO_REPARSE_TAG_SYMLINK), 0,
         false, FileEraseResult::NotSupported, texts::folderReason, Untouched},
        {"cloud file kept on this device", reparse | pinned, tag(IO_REPARSE_TAG_CLOUD_6), 0, false,
         FileEraseResult::Erased, L"", Overwritten},
        {"deduplicated file", reparse, tag(IO_REPARSE_TAG_DEDUP), 0, false, FileEraseResult::Erased, L"", Overwritten},
        {"WOF-compressed file", reparse, tag(IO_REPARSE_TAG_WOF), 0, false, FileEraseResult::Erased, L"", Overwritten},
        {"HSM file on the disk", reparse, tag(IO_REPARSE_TAG_HSM), 0, false, FileEraseResult::Erased, L"", Overwritten},
        {"cloud file online only", reparse | engine::recallOnDataAccessAttribute, tag(IO_REPARSE_TAG_CLOUD_6), 0, false,
         FileEraseResult::WriteFailed, onlineOnly, Untouched},
        {"cloud file fetched when opened", reparse | engine::recallOnOpenAttribute, tag(IO_REPARSE_TAG_CLOUD), 0,
         false, FileEraseResult::WriteFailed, onlineOnly, Untouched},
        {"HSM file on tape", reparse | FILE_ATTRIBUTE_OFFLINE, tag(IO_REPARSE_TAG_HSM), 0, false,
         FileEraseResult::WriteFailed, onlineOnly, Untouched},
        {"tag cannot be read", reparse, 0, ERROR_ACCESS_DENIED, false, FileEraseResult::ReadFailed, accessDenied,
         Untouched},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring path = folder / L"special.dat";
        writeFile(path, patternBytes(600, 5));
        SetFileAttributesW(path.c_str(),
                           (c.attributes & FILE_ATTRIBUTE_READONLY) != 0 ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL);
        const DWORD realAttributes = GetFileAttributesW(path.c_str());
        engine_fakes::fakeItem(path, c.attributes, c.tag, c.tagError);
        randomLog = {};
        changeLog = {};
        changeLog.failRemovals = c.deleteFails;
        counts = {};
        reason.clear();

        EXPECT_EQ(wipe(path), c.result);
        EXPECT_EQ(reason, c.reason);
        const std::size_t tried = c.outcome == LinkDeleted || c.outcome == LinkKept ? 1 : 0;
        if (c.outcome == Overwritten) {
            ASSERT_FALSE(engine_fakes::dataRequests().empty());
            EXPECT_EQ(engine_fakes::dataRequests().front(), 600u) << "the data is written like any file's";
            EXPECT_EQ(renames().size(), 3u);
            EXPECT_EQ(removals(), 1u);
        } else {
            EXPECT_TRUE(randomLog.sizes.empty()) << "nothing overwritten, no name drawn";
            EXPECT_TRUE(renames().empty());
            EXPECT_EQ(removals(), tried);
        }
        EXPECT_EQ(counts.compressedEncryptedSparseFiles, c.outcome == Overwritten ? 1 : 0)
            << "old copies of such data may remain elsewhere";
        if (c.outcome == LinkKept || c.outcome == Untouched) {
            EXPECT_TRUE(readFile(path) == patternBytes(600, 5));
        }
        if (c.outcome == Untouched) {
            EXPECT_EQ(GetFileAttributesW(path.c_str()), realAttributes);
        }
        if (c.outcome == LinkKept) {
            EXPECT_EQ(GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_READONLY, 0u) << "cleared, not written back";
        }
        testing_support::removeTree(path);
        EXPECT_TRUE(othersInFolder().empty());
    }
}

// The run erases the file that was handed over or nothing: a file put in its
// place since (or a link put in place of a link, or a file where nothing was
// when the name was handed over) is left exactly as found, change time
// included: it is told before any attribute is cleared.
TEST_F(WipeFileTest, AFileReplacedSinceItWasCapturedIsLeftAsFound) {
    enum Captured { Nothing, TheFile, NothingThere };
    const std::wstring replaced = texts::replacedReason;
    struct Case {
        const char* name;
        Captured captured;
        bool replaced;
        bool asLink;
        FileEraseResult result;
        std::wstring reason;
    } cases[] = {
        {"the captured file", TheFile, false, false, FileEraseResult::Erased, L""},
        {"no identity captured", Nothing, true, false, FileEraseResult::Erased, L""},
        {"replaced by another file", TheFile, true, false, FileEraseResult::WriteFailed, replaced},
        {"a link replaced by another link", TheFile, true, true, FileEraseResult::WriteFailed, replaced},
        {"nothing there when handed over", NothingThere, true, false, FileEraseResult::WriteFailed, replaced},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring path = folder / L"chosen.txt";
        if (c.captured != NothingThere) writeFile(path, patternBytes(3000, 1));
        const engine::FileIdentity identity =
            c.captured != Nothing ? testing_support::identityOf(path) : engine::FileIdentity{};
        ASSERT_EQ(identity.known, c.captured == TheFile);
        ASSERT_EQ(identity.nothingThere, c.captured == NothingThere);
        if (c.replaced) {
            // Both exist at once, so the replacement cannot reuse the file's index.
            writeFile(folder / L"other.txt", patternBytes(2000, 2));
            SetFileAttributesW((folder / L"other.txt").c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
            ASSERT_TRUE(MoveFileExW((folder / L"other.txt").c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING));
        }
        if (c.asLink) engine_fakes::fakeItem(path, FILE_ATTRIBUTE_REPARSE_POINT, IO_REPARSE_TAG_SYMLINK);
        const DWORD attributes = GetFileAttributesW(path.c_str());
        const LONGLONG changed = changeTimeOf(path, FILE_FLAG_OPEN_REPARSE_POINT);
        randomLog = {};
        changeLog = {};
        reason.clear();

        EXPECT_EQ(wipe(path, identity), c.result);
        EXPECT_EQ(reason, c.reason);
        if (c.result == FileEraseResult::Erased) {
            EXPECT_TRUE(othersInFolder().empty());
        } else {
            EXPECT_TRUE(randomLog.sizes.empty());
            EXPECT_TRUE(changeLog.changes.empty());
            EXPECT_TRUE(readFile(path) == patternBytes(2000, 2));
            EXPECT_EQ(GetFileAttributesW(path.c_str()), attributes);
            EXPECT_EQ(changeTimeOf(path, FILE_FLAG_OPEN_REPARSE_POINT), changed) << "its attributes were never touched";
            testing_support::removeTree(path);
        }
        engine_fakes::itemLog.items.clear();
    }
}

// The protected-folder rule by where a file really is: another drive letter
// or a link in a parent folder reaches a file of the Windows or Program Files
// folder under a name the textual rule cannot see through, also when the
// tree is a drive's root of its own and the final path names that drive.
// A link is removed through its own handle, never opened for writing, so its
// own location is checked too. Nothing of a protected file changes before it is refused,
// not even its change time, and one another program holds is refused as
// protected, not as in use.
TEST_F(WipeFileTest, FilesReachedThroughAliasesAreJudgedByWhereTheyReallyAre) {
    if (!testing_support::canMakeUnixLinks()) GTEST_SKIP() << "needs Wine's unix links to make aliases";
    testing_support::AliasedTrees trees(folder.path());
    ASSERT_TRUE(trees.made());
    enum Kind { File, Link, Held };
    for (const bool rootedDrives : {false, true}) {
        if (rootedDrives) {
            ASSERT_TRUE(trees.rootDrivesInTrees());
        }
        for (const testing_support::AliasedTrees::Way& way : trees.ways()) {
            for (const Kind kind : {File, Link, Held}) {
                SCOPED_TRACE(way.name + (kind == Link ? ", a link" : kind == Held ? ", a file held open" : ", a file"));
                testing_support::AliasedTrees::build(way.realPath);
                const std::wstring path = way.aliasPath + L"\\a.txt";
                EXPECT_FALSE(engine::isProtectedPath(path)) << "the spelling alone must not give it away";
                if (kind == Link) engine_fakes::fakeItem(path, FILE_ATTRIBUTE_REPARSE_POINT, IO_REPARSE_TAG_SYMLINK);
                const HANDLE holder = kind != Held ? INVALID_HANDLE_VALUE
                                                   : CreateFileW((way.realPath + L"\\a.txt").c_str(), GENERIC_READ, 0,
                                                                 nullptr, OPEN_EXISTING, 0, nullptr);
                randomLog = {};
                changeLog = {};
                reason.clear();

                const FileEraseResult result = wipe(path);
                if (holder != INVALID_HANDLE_VALUE) CloseHandle(holder);
                if (way.isProtected || kind == Held) {
                    EXPECT_EQ(result, FileEraseResult::WriteFailed);
                    EXPECT_EQ(reason, way.isProtected ? texts::protectedReason : texts::inUseReason);
                    EXPECT_TRUE(randomLog.sizes.empty());
                    EXPECT_TRUE(renames().empty());
                    EXPECT_EQ(removals(), 0u);
                    if (way.isProtected) {
                        EXPECT_TRUE(changeLog.changes.empty()) << "not even an attribute";
                        EXPECT_TRUE(testing_support::AliasedTrees::intact(way.realPath));
                    }
                } else {
                    EXPECT_EQ(result, FileEraseResult::Erased);
                    EXPECT_EQ(reason, L"");
                    EXPECT_FALSE(testing_support::exists(way.realPath + L"\\a.txt"));
                }
                engine_fakes::itemLog.items.clear();
            }
        }
    }
}

// A network share of this machine (\\localhost\C$\Windows) passes the
// server's volume serial number and file IDs through, while its final path
// stays a network path: the folder on the way is known by its identity. A
// folder here stands in for the share; its identity comes through the seam.
TEST_F(WipeFileTest, AShareOfTheWindowsFolderIsKnownByTheIdentityItPassesOn) {
    wchar_t windows[MAX_PATH] = {};
    ASSERT_GT(GetSystemWindowsDirectoryW(windows, MAX_PATH), 0u);
    const engine::FileIdentity windowsIdentity = testing_support::identityOf(windows);
    ASSERT_TRUE(windowsIdentity.known);
    for (const bool passesTheWindowsFolder : {true, false}) {
        SCOPED_TRACE(passesTheWindowsFolder ? "the share passes the Windows folder's identity" : "another share");
        const std::wstring share = folder / L"share";
        writeFile(share + L"\\sub\\a.txt", patternBytes(3000, 1));
        if (passesTheWindowsFolder) {
            engine_fakes::fakeVolume(share, L"NTFS", static_cast<DWORD>(windowsIdentity.volumeSerial));
            engine_fakes::fakeIndex(share, windowsIdentity.fileIdLow);
        }
        reason.clear();

        if (passesTheWindowsFolder) {
            EXPECT_EQ(wipe(share + L"\\sub\\a.txt"), FileEraseResult::WriteFailed);
            EXPECT_EQ(reason, texts::protectedReason);
            EXPECT_TRUE(readFile(share + L"\\sub\\a.txt") == patternBytes(3000, 1));
        } else {
            EXPECT_EQ(wipe(share + L"\\sub\\a.txt"), FileEraseResult::Erased);
        }
        testing_support::removeTree(share);
        engine_fakes::volumeLog = {};
    }
}

// Where the final path cannot be read (Wine reads none longer than MAX_PATH,
// and a volume mounted without a drive letter has none), the folders on the
// way decide, and a file is refused for not being placed only when they
// cannot be read either.
TEST_F(WipeFileTest, TheWayDecidesWhereTheFinalPathCannotBeRead) {
    const std::wstring path = folder / L"deep\\er\\file.bin";
    struct Case {
        const char* name;
        bool wayUnreadable;
        FileEraseResult result;
    } cases[] = {
        {"the way can be walked", false, FileEraseResult::Erased},
        {"neither the final path nor the way can be read", true, FileEraseResult::ReadFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(path, patternBytes(5000, 3));
        engine_fakes::failFinalPathsBelow(folder.path());
        engine_fakes::volumeLog.failIndexes = c.wayUnreadable;
        reason.clear();

        EXPECT_EQ(wipe(path), c.result);
        if (c.result == FileEraseResult::Erased) {
            EXPECT_EQ(reason, L"");
            EXPECT_FALSE(testing_support::exists(path));
        } else {
            EXPECT_EQ(reason, texts::unknownPlaceReason + common::systemErrorText(ERROR_MORE_DATA));
            EXPECT_TRUE(readFile(path) == patternBytes(5000, 3));
        }
        engine_fakes::volumeLog.failIndexes = false;
        engine_fakes::finalPathLog = {};
    }
}

// Where each data block of the erase starts: the position of the file's
// handle (which the range query is given) when the random bytes for the
// block are drawn.
std::vector<std::uint64_t> blockStarts;
HANDLE erasedFile = INVALID_HANDLE_VALUE;
NTSTATUS WINAPI positionRecordingRandomSource(BCRYPT_ALG_HANDLE algorithm, PUCHAR buffer, ULONG size, ULONG flags) {
    LARGE_INTEGER position{};
    if (size >= 64 && SetFilePointerEx(erasedFile, LARGE_INTEGER{}, &position, FILE_CURRENT)) {
        blockStarts.push_back(static_cast<std::uint64_t>(position.QuadPart));
    }
    return engine_fakes::recordingRandomSource(algorithm, buffer, size, flags);
}
BOOL WINAPI handleRecordingRanges(HANDLE file, DWORD code, LPVOID input, DWORD inputSize, LPVOID output,
                                  DWORD outputSize, LPDWORD returned, LPOVERLAPPED overlapped) {
    erasedFile = file;
    return engine_fakes::fakeAllocatedRanges(file, code, input, inputSize, output, outputSize, returned, overlapped);
}

// A sparse file is written where it holds clusters and in the slack after
// the last one, never in its holes; when the file system cannot tell, all of
// it is. Wine marks no file sparse and cannot tell its ranges (the query
// fails with ERROR_NOT_SUPPORTED), so both come through the seam; the holes
// are real.
TEST_F(WipeFileTest, SparseFilesAreWrittenWhereTheyHoldData) {
    constexpr std::uint64_t size = 3 * MiB + 100;
    const std::wstring path = folder / L"sparse.img";
    struct Case {
        const char* name;
        bool rangesKnown;
    } cases[] = {{"allocated ranges known", true}, {"allocated ranges unknown", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing_support::writeWithHoles(path, size, {{0, 1000}, {2 * MiB, 4096}, {3 * MiB, 100}});
        const std::uint64_t allocation = allocationSizeOf(path);
        ASSERT_LT(allocation, MiB) << "the holes are not allocated";
        engine_fakes::fakeItem(path, FILE_ATTRIBUTE_SPARSE_FILE | FILE_ATTRIBUTE_ARCHIVE);
        engine_fakes::fakeAllocatedRanges({{0, 4096}, {2 * MiB, 2 * MiB + 4096}, {3 * MiB, 3 * MiB + 4096}},
                                          c.rangesKnown ? 0 : ERROR_NOT_SUPPORTED);
        engine::seam::calls.allocatedRanges = handleRecordingRanges;
        engine::seam::calls.randomSource = positionRecordingRandomSource;
        erasedFile = INVALID_HANDLE_VALUE;
        blockStarts.clear();
        reporter = progress::ProgressReporter{run};
        randomLog = {};
        counts = {};
        reason.clear();

        EXPECT_EQ(wipe(path), FileEraseResult::Erased);
        EXPECT_EQ(reason, L"");
        EXPECT_EQ(counts.compressedEncryptedSparseFiles, 1);
        EXPECT_EQ(engine_fakes::rangeLog.refusedForAccess, 0) << "the handle may read the data, as the query needs";
        if (c.rangesKnown) {
            // What the ranges leave of the allocation lies past the end of
            // the data: the rest of the last allocated cluster.
            const std::uint64_t inData = 4096 + 4096 + 100;
            ASSERT_GT(allocation, inData);
            const std::uint64_t slack = allocation - inData;
            EXPECT_EQ(engine_fakes::rangeLog.queries, 2) << "three ranges, two to an answer";
            EXPECT_EQ(engine_fakes::dataRequests(), (std::vector<ULONG>{4096, 4096, 100, static_cast<ULONG>(slack)}));
            EXPECT_EQ(blockStarts, (std::vector<std::uint64_t>{0, 2 * MiB, 3 * MiB, size}));
            EXPECT_EQ(reporter.totalBytes, allocation) << "the host is shown what is written";
        } else {
            EXPECT_EQ(engine_fakes::dataRequests(), (std::vector<ULONG>{MiB, MiB, MiB, 100}));
            EXPECT_EQ(blockStarts, (std::vector<std::uint64_t>{0, MiB, 2 * MiB, 3 * MiB}));
            EXPECT_EQ(reporter.totalBytes, size);
        }
        EXPECT_EQ(reporter.doneBytes, reporter.totalBytes);
        EXPECT_TRUE(othersInFolder().empty());
    }
}

TEST_F(WipeFileTest, CompressedEncryptedAndSparseFilesAreCountedOnceTheOverwriteBegins) {
    struct Case {
        DWORD attributes;
        int counted;
    } cases[] = {
        {FILE_ATTRIBUTE_COMPRESSED, 1},
        {FILE_ATTRIBUTE_ENCRYPTED | FILE_ATTRIBUTE_ARCHIVE, 1},
        {FILE_ATTRIBUTE_SPARSE_FILE | FILE_ATTRIBUTE_COMPRESSED, 1},
        {FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_TEMPORARY, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes);
        const std::wstring path = folder / L"special.bin";
        writeFile(path, patternBytes(100, 3));
        engine_fakes::fakeItem(path, c.attributes);
        counts = {};
        reason.clear();
        EXPECT_EQ(wipe(path), FileEraseResult::Erased);
        EXPECT_EQ(counts.compressedEncryptedSparseFiles, c.counted);
        EXPECT_TRUE(othersInFolder().empty());
    }
}

// Once a file has passed its checks, everything that changes it goes through
// the handle they were made on (or one reopened from it): attributes, renames
// and the removal. Windows renames it relative to its held folder and removes
// it with POSIX semantics where the volume has them; where a system refuses
// either, the rename takes the folder's full path, just confirmed to lead to
// the file, and the removal the older form, for every later item of that
// folder too. Besides Windows' answers, stood in, each case runs once on
// whatever this system answers itself, which may take either form.
TEST_F(WipeFileTest, EveryChangeAfterTheChecksGoesThroughTheHandleChecked) {
    struct Case {
        const char* name;
        bool windowsSemantics;
        DWORD attributes;
        bool link;
    } cases[] = {
        {"Windows, a plain file", true, FILE_ATTRIBUTE_NORMAL, false},
        {"Windows, read-only and hidden", true, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN, false},
        {"this system, a plain file", false, FILE_ATTRIBUTE_NORMAL, false},
        {"this system, read-only and hidden", false, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN, false},
        {"a symbolic link", true, FILE_ATTRIBUTE_READONLY, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring path = folder / L"held.bin";
        writeFile(path, patternBytes(70000, 2));
        SetFileAttributesW(path.c_str(), c.attributes);
        if (c.link) engine_fakes::fakeItem(path, c.attributes | FILE_ATTRIBUTE_REPARSE_POINT, IO_REPARSE_TAG_SYMLINK);
        const std::uint64_t index = engine_fakes::indexOfPath(path);
        changeLog = {};
        changeLog.acceptRelativeRenames = c.windowsSemantics;
        changeLog.acceptPosixRemoval = c.windowsSemantics;
        reason.clear();

        EXPECT_EQ(wipe(path), FileEraseResult::Erased);
        EXPECT_FALSE(testing_support::exists(path));
        ASSERT_FALSE(changeLog.changes.empty());
        std::size_t renamesRelative = 0;
        std::size_t renamesByPath = 0;
        std::size_t attributeChanges = 0;
        // The system's answer to the first rename relative to the folder
        // decides the form of the others: -1 none asked, 0 refused, 1 taken.
        int relativeAnswer = -1;
        // Where POSIX removal was asked for in the log, and whether it was taken.
        std::size_t posixAt = changeLog.changes.size();
        for (std::size_t i = 0; i < changeLog.changes.size(); ++i) {
            const engine_fakes::Change& change = changeLog.changes[i];
            EXPECT_EQ(change.itemIndex, index) << "every change reaches the file checked";
            if (change.kind == FileRenameInfo) {
                if (change.relative) {
                    ++renamesRelative;
                    if (relativeAnswer < 0) relativeAnswer = change.succeeded ? 1 : 0;
                    EXPECT_EQ(change.newName.find(L'\\'), std::wstring::npos) << "a bare name in the held folder";
                } else {
                    ++renamesByPath;
                    EXPECT_TRUE(change.newName.starts_with(L"\\??\\")) << "a full path the system takes";
                }
            }
            if (change.kind == FileBasicInfo) ++attributeChanges;
            if (change.kind == engine_fakes::fileDispositionInfoEx && posixAt == changeLog.changes.size()) posixAt = i;
        }
        EXPECT_EQ(attributeChanges, (c.attributes & FILE_ATTRIBUTE_READONLY) != 0 ? 1u : 0u);
        const std::size_t names = c.link ? 0 : 3;
        if (c.windowsSemantics && names > 0) {
            EXPECT_EQ(relativeAnswer, 1) << "Windows takes the rename relative to the folder";
        }
        // Where the folder's handle is refused, the folder's path is taken
        // from then on.
        const bool relative = relativeAnswer != 0;
        EXPECT_EQ(renamesRelative, relative ? names : 1);
        EXPECT_EQ(renamesByPath, relative ? 0 : names) << "only where the folder handle is refused";
        EXPECT_EQ(renames().size(), names);
        // The removal: POSIX semantics asked for first; where the system took
        // them, nothing follows, and where it refused them, the older form
        // follows at once.
        ASSERT_LT(posixAt, changeLog.changes.size()) << "POSIX removal is asked for first";
        const engine_fakes::Change& last = changeLog.changes.back();
        EXPECT_TRUE(last.succeeded);
        if (changeLog.changes[posixAt].succeeded) {
            EXPECT_EQ(posixAt + 1, changeLog.changes.size()) << "nothing after a removal taken";
        } else {
            EXPECT_FALSE(c.windowsSemantics) << "Windows' answer stood in takes it";
            EXPECT_EQ(posixAt + 2, changeLog.changes.size());
            EXPECT_EQ(last.kind, FileDispositionInfo);
        }
        engine_fakes::itemLog.items.clear();
        EXPECT_TRUE(othersInFolder().empty());
    }
}

// A removal can report success and leave the name: another program's handle
// keeps a delete pending (on Windows, one opened for its attributes alone,
// which does not stop an exclusive open), or the unlink fails as the last
// handle closes (Wine then reports nothing). Only a name really gone counts.
TEST_F(WipeFileTest, AFileWhoseNameStaysAfterItsRemovalIsNotErased) {
    const std::wstring path = folder / L"stays.bin";
    writeFile(path, patternBytes(9000, 4));
    common::UniqueFile holder(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                          OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(holder);
    changeLog.refusePosixRemoval = true;  // with POSIX semantics the name would go at once

    EXPECT_EQ(wipe(path), FileEraseResult::WriteFailed);
    EXPECT_EQ(reason, texts::overwrittenNotRemoved);
    const std::wstring left = leftOverName();
    EXPECT_EQ(othersInFolder(), std::vector<std::wstring>{left});
    EXPECT_EQ(engine_fakes::dataRequests().front(), 9000u) << "overwritten all the same";
    holder.reset();
    EXPECT_TRUE(othersInFolder().empty()) << "gone once the other handle closed";
}

// A drive that fails a flush after some blocks: what was written is flushed
// again before the truncation hands the clusters back, and the reason says
// that the file was deleted with part of its data possibly still there.
// A drive whose second flush fails.
int flushes = 0;
BOOL WINAPI secondFlushFails(HANDLE file) {
    if (++flushes == 2) {
        SetLastError(ERROR_NOT_READY);
        return FALSE;
    }
    return FlushFileBuffers(file);
}

TEST_F(WipeFileTest, AFailedFlushIsToldAndWhatWasWrittenIsFlushedBeforeTheTruncation) {
    flushes = 0;
    engine::seam::calls.flushFile = secondFlushFails;
    const std::wstring path = folder / L"flushed.bin";
    writeFile(path, patternBytes(6 * MiB, 4));

    EXPECT_EQ(wipe(path), FileEraseResult::WriteFailed);
    EXPECT_EQ(reason, common::withoutFinalStop(common::systemErrorText(ERROR_NOT_READY)) + dataMayRemain);
    EXPECT_GE(flushes, 3) << "after the failed flush, again before the truncation";
    EXPECT_TRUE(othersInFolder().empty());
}

// Wine opens a unix link to a file as the file it leads to, even when asked
// for the link itself: the handle holds what the link leads to, which was
// never chosen, and the link cannot be reached through a handle. Neither is
// touched; the link is listed as not erased.
TEST_F(WipeFileTest, AUnixLinkToAFileIsLeftWithWhatItLeadsTo) {
    if (!testing_support::canMakeUnixLinks()) GTEST_SKIP() << "needs Wine's unix links";
    const std::wstring elsewhere = folder / L"elsewhere";
    writeFile(elsewhere + L"\\target.txt", patternBytes(3000, 7));
    writeFile(folder / L"chosen\\keep.txt", patternBytes(10, 1));
    for (const std::wstring& target : {elsewhere + L"\\target.txt", folder / L"chosen\\keep.txt"}) {
        SCOPED_TRACE(testing::PrintToString(target));
        testing_support::UnixLink link(folder / L"chosen\\link.txt", target);
        ASSERT_TRUE(link.made());
        const DWORD attributes = GetFileAttributesW(target.c_str());
        reason.clear();
        changeLog = {};

        EXPECT_EQ(wipe(link.path()), FileEraseResult::WriteFailed);
        EXPECT_EQ(reason, texts::linkElsewhereReason);
        EXPECT_TRUE(changeLog.changes.empty());
        EXPECT_TRUE(randomLog.sizes.empty());
        EXPECT_TRUE(testing_support::exists(link.path()));
        EXPECT_EQ(GetFileAttributesW(target.c_str()), attributes);
    }
    EXPECT_TRUE(readFile(elsewhere + L"\\target.txt") == patternBytes(3000, 7));
    EXPECT_TRUE(readFile(folder / L"chosen\\keep.txt") == patternBytes(10, 1));
}

// Another program replaces the file's folder while the file is overwritten:
// the folder is renamed away and a link put under its name that leads to a
// folder holding a file of the same name. Under Wine a rename through the
// held handle would go by the name it was opened by, through the link; each
// rename is preceded by a look that its name still leads to the file, so the
// erase stops there and says so. The file was overwritten and cut in the
// folder moved away; the other file is untouched, name and attributes too.
TEST_F(WipeFileTest, AFolderReplacedDuringTheOverwriteStopsTheRenames) {
    if (!testing_support::canMakeUnixLinks()) GTEST_SKIP() << "needs Wine's unix links";
    wchar_t windows[MAX_PATH] = {};
    ASSERT_GT(GetSystemWindowsDirectoryW(windows, MAX_PATH), 0u);
    const std::wstring inWindows = std::wstring(windows) + L"\\shredmoor-swap-test";
    struct Case {
        const char* name;
        std::wstring victimFolder;
    } cases[] = {
        {"a link to an ordinary folder", folder / L"victim"},
        {"a link into the Windows folder", inWindows},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring moved = folder / L"moved";
        const std::wstring path = moved + L"\\file.bin";
        writeFile(path, patternBytes(3 * MiB, 4));
        writeFile(c.victimFolder + L"\\file.bin", patternBytes(5000, 8));
        SetFileAttributesW((c.victimFolder + L"\\file.bin").c_str(), FILE_ATTRIBUTE_READONLY);
        const DWORD victimAttributes = GetFileAttributesW((c.victimFolder + L"\\file.bin").c_str());
        std::unique_ptr<testing_support::UnixLink> link;
        engine_fakes::WaitHookProgress swapping;
        swapping.onWait = [&] {
            if (link) return;
            ASSERT_TRUE(testing_support::renameOnLinuxSide(moved, folder / L"away"));
            link = std::make_unique<testing_support::UnixLink>(moved, c.victimFolder);
            ASSERT_TRUE(link->made());
        };
        reason.clear();

        EXPECT_EQ(resultOf(engine::wipeFile(path, swapping, counts)), FileEraseResult::WriteFailed);
        EXPECT_EQ(reason, texts::overwrittenNotRemoved + std::wstring(texts::failureSeparator) +
                              texts::folderChangedText);
        EXPECT_TRUE(readFile(c.victimFolder + L"\\file.bin") == patternBytes(5000, 8));
        EXPECT_EQ(GetFileAttributesW((c.victimFolder + L"\\file.bin").c_str()), victimAttributes);
        EXPECT_EQ(listFolder(c.victimFolder), std::vector<std::wstring>{L"file.bin"});
        EXPECT_TRUE(readFile(folder / L"away\\file.bin").empty()) << "overwritten and cut where it really was";
        link.reset();
        testing_support::removeTree(folder / L"away");
        testing_support::removeTree(c.victimFolder);
    }
}

}  // namespace

namespace {

// Each handle reopened from the checked one (to clear attributes, to write,
// to remove a link) is shown to be the checked object before anything goes
// through it: under Wine a reopen goes by the name the checked handle was
// opened by, and a folder swapped on the way hands it another file. Neither
// that file nor the chosen one changes, nothing is written, and the file is
// listed as replaced.
TEST_F(WipeFileTest, AReopenThatReachesAnotherObjectChangesNothing) {
    using engine_fakes::Reopen;
    constexpr DWORD hiddenSystem = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    struct Case {
        const char* name;
        Reopen elsewhere;
        DWORD attributes;
        bool link;
    } cases[] = {
        {"the attribute writer", Reopen::Attributes, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN, false},
        {"the writer", Reopen::Writing, FILE_ATTRIBUTE_ARCHIVE, false},
        {"the writer, attributes cleared before", Reopen::Writing, hiddenSystem, false},
        {"the removal of a link", Reopen::Removal, FILE_ATTRIBUTE_ARCHIVE, true},
    };
    const std::wstring other = folder / L"elsewhere\\protected.sys";
    writeFile(other, patternBytes(6000, 3));
    ASSERT_TRUE(SetFileAttributesW(other.c_str(), hiddenSystem));
    const DWORD otherAttributes = GetFileAttributesW(other.c_str());
    const std::uint64_t otherIndex = engine_fakes::indexOfPath(other);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring path = folder / L"chosen.bin";
        writeFile(path, patternBytes(9000, 5));
        ASSERT_TRUE(SetFileAttributesW(path.c_str(), c.attributes));
        const DWORD attributes = GetFileAttributesW(path.c_str());
        if (c.link) {
            engine_fakes::fakeItem(path, c.attributes | FILE_ATTRIBUTE_REPARSE_POINT,
                                   static_cast<DWORD>(IO_REPARSE_TAG_SYMLINK));
        }
        engine_fakes::reopenLog = {c.elsewhere, other, 0};
        changeLog = {};
        randomLog = {};
        reason.clear();

        EXPECT_EQ(wipe(path), FileEraseResult::WriteFailed);
        EXPECT_EQ(reason, texts::replacedReason);
        EXPECT_EQ(engine_fakes::reopenLog.elsewhere, 1);
        EXPECT_TRUE(randomLog.sizes.empty()) << "nothing is written";
        for (const engine_fakes::Change& change : changeLog.changes) {
            EXPECT_NE(change.itemIndex, otherIndex) << "a change went through the other object";
            EXPECT_NE(change.kind, FileRenameInfo);
        }
        EXPECT_TRUE(readFile(path) == patternBytes(9000, 5));
        EXPECT_EQ(GetFileAttributesW(path.c_str()), attributes);
        EXPECT_TRUE(readFile(other) == patternBytes(6000, 3));
        EXPECT_EQ(GetFileAttributesW(other.c_str()), otherAttributes);
        engine_fakes::itemLog = {};
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(path.c_str());
    }
    EXPECT_EQ(othersInFolder(), std::vector<std::wstring>{L"elsewhere"});
}

// Under Wine a rename goes by path: a folder swapped on the way sends the
// file elsewhere. Each rename is confirmed after it as well: the renames stop
// at the first that went elsewhere, the removal is left (it too would go by
// that path), and the file is listed with why.
TEST_F(WipeFileTest, ARenameThatWentElsewhereStopsTheRenamesAndTheRemoval) {
    const std::wstring path = folder / L"moved.bin";
    writeFile(path, patternBytes(4000, 6));
    testing_support::makeFolders(folder / L"elsewhere");
    engine_fakes::renamesLandIn = folder / L"elsewhere";

    EXPECT_EQ(wipe(path), FileEraseResult::WriteFailed);
    EXPECT_EQ(reason, texts::overwrittenNotRemoved + std::wstring(texts::failureSeparator) +
                          texts::folderChangedText);
    EXPECT_EQ(renames().size(), 1u);
    EXPECT_EQ(removals(), 0u);
    const std::vector<std::wstring> landed = listFolder(folder / L"elsewhere");
    ASSERT_EQ(landed.size(), 1u);
    EXPECT_EQ(landed.front(), renames().front());
    EXPECT_EQ(readFile(folder / (L"elsewhere\\" + landed.front())).size(), 0u) << "overwritten and cut before";
    EXPECT_EQ(othersInFolder(), std::vector<std::wstring>{L"elsewhere"});
}

// A file is told what its own open would say: below a folder that is gone,
// at any depth, its path is not found; in a folder that is there, the file.
TEST_F(WipeFileTest, AFileBelowAFolderThatIsGoneIsPathNotFound) {
    const std::wstring pathNotFound = common::systemErrorText(ERROR_PATH_NOT_FOUND);
    const std::wstring fileNotFound = common::systemErrorText(ERROR_FILE_NOT_FOUND);
    struct Case {
        std::wstring path;
        std::wstring reason;
    } cases[] = {
        {folder / L"gone\\file.txt", pathNotFound},
        {folder / L"gone\\deeper\\file.txt", pathNotFound},
        {folder / L"missing.txt", fileNotFound},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.path));
        reason.clear();
        EXPECT_EQ(wipe(c.path), FileEraseResult::NotFound);
        EXPECT_EQ(reason, c.reason);
    }
}

}  // namespace
