// One file end to end: what is refused and left exactly as it was, what is
// overwritten (data, slack, streams), and that the file is finished (cut,
// renamed, deleted) once the overwrite has begun, whatever happens.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/overwrite.h"
#include "engine/paths.h"
#include "engine/wipe_file.h"
#include "tests/engine_fakes.h"
#include "tests/support/temp_folder.h"

namespace {

using engine::FileEraseResult;
using engine_fakes::progressLog;
using engine_fakes::randomLog;
using engine_fakes::removalLog;
using engine_fakes::streamLog;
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

// The attribute word the engine sees for one path; every other path is
// answered by the platform.
std::wstring fakedAttributesPath;
DWORD fakedAttributes = 0;
int attributeQueries = 0;
DWORD WINAPI fakeFileAttributes(LPCWSTR path) {
    ++attributeQueries;
    return path == fakedAttributesPath ? fakedAttributes : GetFileAttributesW(path);
}

class WipeFileTest : public testing::Test {
protected:
    progress::ProgressReporter reporter;
    engine_fakes::SeamGuard guard{&reporter};
    batch::WipeTally tally;
    testing_support::TempFolder folder;
    std::wstring reason;
    const Bytes neighbourBytes = patternBytes(7000, 99);

    void SetUp() override {
        writeFile(folder / L"neighbour.txt", neighbourBytes);
        attributeQueries = 0;
        fakedAttributesPath.clear();
        engine::seam::calls.fileAttributes = fakeFileAttributes;
    }

    void fakeAttributesOf(const std::wstring& path, DWORD attributes) {
        fakedAttributesPath = engine::toLongPath(path);
        fakedAttributes = attributes;
    }

    FileEraseResult wipe(const std::wstring& path) { return engine::wipeFile(path, reporter, tally, reason); }

    // Names in the folder besides the neighbour, which must never change.
    std::vector<std::wstring> othersInFolder() {
        EXPECT_TRUE(readFile(folder / L"neighbour.txt") == neighbourBytes) << "a file beside the wiped one changed";
        std::vector<std::wstring> names = listFolder(folder.path());
        std::erase(names, L"neighbour.txt");
        return names;
    }

    // The one file a failed removal left behind, under its last random name.
    std::wstring leftOverName() {
        if (removalLog.moves.size() != 3) return L"";
        const std::wstring& last = removalLog.moves.back().to;
        return last.substr(last.rfind(L'\\') + 1);
    }
};

TEST_F(WipeFileTest, ErasesDataAndSlackThenRenamesAndDeletes) {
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
        reporter = progress::ProgressReporter{};
        randomLog = {};
        progressLog.doneBytes.clear();
        removalLog = {};
        reason.clear();

        EXPECT_EQ(wipe(path), FileEraseResult::Erased);
        EXPECT_EQ(reason, L"");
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
        EXPECT_EQ(removalLog.moves.size(), 3u);
        EXPECT_EQ(removalLog.deletes.size(), 1u);
        EXPECT_TRUE(othersInFolder().empty());
        EXPECT_EQ(tally.compressedEncryptedSparseFiles, 0);
    }
}

TEST_F(WipeFileTest, BatchProgressIsLeftToTheBatchAndOnlyGrows) {
    const std::wstring path = folder / L"a.bin";
    writeFile(path, patternBytes(5000, 4));
    const std::uint64_t allocation = std::max<std::uint64_t>(allocationSizeOf(path), 5000);
    reporter.useOwnWindow = true;
    reporter.totalBytes = 1000000;
    reporter.doneBytes = 100;

    EXPECT_EQ(wipe(path), FileEraseResult::Erased);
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
    EXPECT_EQ(reason, L"file is in use by another program");
    EXPECT_EQ(GetFileAttributesW(held.c_str()), heldAttributes) << "read-only again";
    EXPECT_TRUE(readFile(held) == patternBytes(4000, 1));

    // A second name for the same data.
    const std::wstring linked = folder / L"linked.txt";
    const std::wstring second = folder / L"second-name.txt";
    writeFile(linked, patternBytes(4000, 2));
    ASSERT_TRUE(CreateHardLinkW(second.c_str(), linked.c_str(), nullptr));
    SetFileAttributesW(linked.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_COMPRESSED);
    const DWORD linkedAttributes = GetFileAttributesW(linked.c_str());
    reason.clear();
    EXPECT_EQ(wipe(linked), FileEraseResult::WriteFailed);
    EXPECT_EQ(reason, L"file has other hard links; not wiped");
    EXPECT_EQ(GetFileAttributesW(linked.c_str()), linkedAttributes);
    EXPECT_TRUE(readFile(linked) == patternBytes(4000, 2));
    EXPECT_TRUE(readFile(second) == patternBytes(4000, 2));

    // A folder, and a path that does not exist.
    writeFile(folder / L"sub\\inside.txt", patternBytes(10, 3));
    reason.clear();
    EXPECT_EQ(wipe(folder / L"sub"), FileEraseResult::NotSupported);
    EXPECT_EQ(reason, L"is a folder");
    EXPECT_TRUE(readFile(folder / L"sub\\inside.txt") == patternBytes(10, 3));
    reason.clear();
    EXPECT_EQ(wipe(folder / L"missing.txt"), FileEraseResult::NotFound);
    EXPECT_EQ(reason, engine::systemErrorText(ERROR_FILE_NOT_FOUND));

    EXPECT_TRUE(randomLog.sizes.empty()) << "nothing written, not even a name drawn";
    EXPECT_TRUE(removalLog.moves.empty());
    EXPECT_TRUE(removalLog.deletes.empty());
    EXPECT_EQ(tally.compressedEncryptedSparseFiles, 0) << "refused files are not counted";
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
        EXPECT_EQ(reason, L"Windows and Program Files folders are protected");
    }
    EXPECT_EQ(attributeQueries, 0);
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
        {"removed", false, FileEraseResult::Aborted, L""},
        {"removal fails", true, FileEraseResult::WriteFailed,
         L"cannot delete: " + engine::systemErrorText(ERROR_ACCESS_DENIED)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring path = folder / L"three-blocks.bin";
        writeFile(path, patternBytes(2621440, 8));
        reporter = progress::ProgressReporter{};
        randomLog = {};
        progressLog.doneBytes.clear();
        progressLog.cancelAtCall = 1;
        engine_fakes::fakeNamedStreams({{L"::$DATA", 2621440}, {L":one:$DATA", 10}});
        removalLog = {};
        removalLog.failDeletes = c.removalFails;
        reason.clear();

        EXPECT_EQ(wipe(path), c.result);
        EXPECT_EQ(reason, c.reason);
        EXPECT_TRUE(reporter.cancelled);
        EXPECT_EQ(engine_fakes::dataRequests(), std::vector<ULONG>{MiB}) << "later blocks and slack unwritten";
        EXPECT_EQ(progressLog.doneBytes, std::vector<std::uint64_t>{MiB});
        EXPECT_EQ(streamLog.searches, 0) << "no stream visited";
        EXPECT_EQ(removalLog.moves.size(), 3u);
        EXPECT_EQ(removalLog.deletes.size(), 1u);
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
        {"random source fails in the data", 2, L"", false, L"random number generator failed"},
        {"a stream cannot be opened", 0, L":one:$DATA", false,
         L"cannot open stream :one:$DATA: " + engine::systemErrorText(ERROR_ACCESS_DENIED)},
        {"complete overwrite, removal fails", 0, L"", true,
         L"cannot delete: " + engine::systemErrorText(ERROR_ACCESS_DENIED)},
        {"failed overwrite, removal fails", 2, L"", true,
         L"random number generator failed; cannot delete: " + engine::systemErrorText(ERROR_ACCESS_DENIED)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring path = folder / L"victim.bin";
        writeFile(path, patternBytes(2 * MiB + 100, 8));
        writeFile(path + L".one", patternBytes(50, 9));
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY);
        reporter = progress::ProgressReporter{};
        randomLog = {};
        randomLog.failAtCall = c.failRandomAt;
        engine_fakes::fakeNamedStreams({{L":one:$DATA", 50}});
        streamLog.failOpenOf = c.failStreamOpen;
        removalLog = {};
        removalLog.failDeletes = c.removalFails;
        reason.clear();

        EXPECT_EQ(wipe(path), FileEraseResult::WriteFailed);
        EXPECT_EQ(reason, c.reason);
        EXPECT_FALSE(reporter.cancelled);
        EXPECT_EQ(streamLog.searches, c.failRandomAt ? 0 : 1) << "streams only after a complete data overwrite";
        EXPECT_EQ(removalLog.moves.size(), 3u);
        EXPECT_EQ(removalLog.deletes.size(), 1u);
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

TEST_F(WipeFileTest, NamedStreamsAreOverwrittenAfterTheFileIsClosed) {
    const std::wstring path = folder / L"with-streams.txt";
    writeFile(path, patternBytes(5000, 1));
    const std::uint64_t allocation = std::max<std::uint64_t>(allocationSizeOf(path), 5000);
    writeFile(path + L".notes", patternBytes(3000, 2));
    engine_fakes::fakeNamedStreams({{L"::$DATA", 5000}, {L":notes:$DATA", 3000}});

    EXPECT_EQ(wipe(path), FileEraseResult::Erased);
    EXPECT_EQ(reason, L"");
    EXPECT_EQ(streamLog.searchedPath, engine::toLongPath(path));
    EXPECT_EQ(streamLog.opened, std::vector<std::wstring>{engine::toLongPath(path) + L":notes:$DATA"});
    EXPECT_EQ(reporter.totalBytes, allocation);
    EXPECT_EQ(reporter.doneBytes, allocation + 3000) << "stream bytes count on top of the file's own";
    const Bytes notes = readFile(path + L".notes");
    ASSERT_EQ(notes.size(), 3000u);
    ASSERT_GE(randomLog.blocks.size(), 2u);
    EXPECT_TRUE(notes == randomLog.blocks[allocation > 5000 ? 2 : 1]);
}

TEST_F(WipeFileTest, OnlyTheLinkOfAReparsePointIsDeleted) {
    const std::wstring link = folder / L"link.txt";
    writeFile(link, patternBytes(600, 5));
    SetFileAttributesW(link.c_str(), FILE_ATTRIBUTE_READONLY);
    struct Case {
        const char* name;
        DWORD attributes;
        bool deleteFails;
        FileEraseResult result;
        std::wstring reason;
    } cases[] = {
        {"link to a folder", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT, false,
         FileEraseResult::NotSupported, L"is a folder"},
        {"link cannot be deleted", FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_READONLY, true,
         FileEraseResult::WriteFailed, L"cannot delete link: " + engine::systemErrorText(ERROR_ACCESS_DENIED)},
        {"link deleted", FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_ARCHIVE, false, FileEraseResult::Erased, L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fakeAttributesOf(link, c.attributes);
        removalLog = {};
        removalLog.failDeletes = c.deleteFails;
        reason.clear();
        EXPECT_EQ(wipe(link), c.result);
        EXPECT_EQ(reason, c.reason);
        EXPECT_TRUE(randomLog.sizes.empty()) << "nothing overwritten, no name drawn";
        EXPECT_TRUE(removalLog.moves.empty());
        if (c.result != FileEraseResult::Erased) {
            EXPECT_TRUE(readFile(link) == patternBytes(600, 5));
        }
        if (c.deleteFails) {
            EXPECT_EQ(GetFileAttributesW(link.c_str()) & FILE_ATTRIBUTE_READONLY, 0u) << "cleared, not written back";
        }
    }
    EXPECT_EQ(removalLog.deletes, std::vector<std::wstring>{engine::toLongPath(link)});
    EXPECT_TRUE(othersInFolder().empty());
    EXPECT_EQ(tally.compressedEncryptedSparseFiles, 0);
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
        fakeAttributesOf(path, c.attributes);
        tally = {};
        reason.clear();
        EXPECT_EQ(wipe(path), FileEraseResult::Erased);
        EXPECT_EQ(tally.compressedEncryptedSparseFiles, c.counted);
        EXPECT_TRUE(othersInFolder().empty());
    }
}

}  // namespace
