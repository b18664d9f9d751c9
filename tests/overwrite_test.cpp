// The lowest layer of the erase: which bytes are replaced, in which blocks,
// how progress and cancel are seen, and which reason comes back.
#include <windows.h>

#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "common/handle.h"
#include "engine/overwrite.h"
#include "engine/paths.h"
#include "tests/engine_fakes.h"
#include "tests/support/temp_folder.h"

namespace {

using engine_fakes::progressLog;
using engine_fakes::randomLog;
using engine_fakes::streamLog;
using testing_support::patternBytes;
using testing_support::readFile;
using testing_support::writeFile;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint64_t MiB = 1048576;

common::UniqueFile openFile(const std::wstring& path, DWORD access = GENERIC_WRITE) {
    return common::UniqueFile(
        CreateFileW(path.c_str(), access, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

Bytes slice(const Bytes& bytes, std::size_t from, std::size_t to) {
    return Bytes(bytes.begin() + from, bytes.begin() + to);
}

// Every byte the random source delivered, in order.
Bytes deliveredBytes() {
    Bytes all;
    for (const Bytes& block : randomLog.blocks) all.insert(all.end(), block.begin(), block.end());
    return all;
}

class OverwriteTest : public testing::Test {
protected:
    progress::ProgressReporter reporter;
    engine_fakes::SeamGuard guard{&reporter};
    testing_support::TempFolder folder;
    engine::EraseBuffer buffer = engine::allocateEraseBuffer();
    std::wstring reason;
};

TEST_F(OverwriteTest, WritesTheRangeInWholeBlocksOfRandomBytesAndCountsEachBlock) {
    struct Case {
        std::size_t fileSize;
        std::uint64_t start;
        std::uint64_t end;
        std::vector<ULONG> blocks;
    } cases[] = {
        // Runs past the end: the file grows to the range's end.
        {1500000, 300000, 300000 + 2621440, {1048576, 1048576, 524288}},
        {10000, 100, 5000, {4900}},
        {2 * MiB, 0, 2 * MiB, {1048576, 1048576}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << ".." << c.end);
        randomLog = {};
        progressLog.doneBytes.clear();
        reporter = progress::ProgressReporter{};
        reporter.totalBytes = c.end - c.start;
        reason = L"untouched";
        const std::wstring path = folder / L"data.bin";
        const Bytes before = patternBytes(c.fileSize, 7);
        writeFile(path, before);
        {
            common::UniqueFile file = openFile(path);
            ASSERT_TRUE(file);
            EXPECT_TRUE(engine::overwriteRange(file.get(), c.start, c.end, buffer.get(), reporter, reason));
        }
        EXPECT_EQ(reason, L"untouched");
        EXPECT_FALSE(reporter.cancelled);
        EXPECT_EQ(randomLog.sizes, c.blocks);
        std::vector<std::uint64_t> expectedDone;
        std::uint64_t done = 0;
        for (ULONG block : c.blocks) expectedDone.push_back(done += block);
        EXPECT_EQ(progressLog.doneBytes, expectedDone);
        EXPECT_EQ(reporter.doneBytes, c.end - c.start);

        const Bytes after = readFile(path);
        ASSERT_EQ(after.size(), std::max<std::size_t>(c.fileSize, c.end));
        EXPECT_EQ(slice(after, 0, c.start), slice(before, 0, c.start));
        EXPECT_TRUE(slice(after, c.start, c.end) == deliveredBytes()) << "the random bytes are what lands in the range";
        if (c.end < c.fileSize) {
            EXPECT_EQ(slice(after, c.end, c.fileSize), slice(before, c.end, c.fileSize));
        }
    }
}

TEST_F(OverwriteTest, CancelAfterTheFirstBlockLeavesTheRestUnwritten) {
    const std::wstring path = folder / L"data.bin";
    const Bytes before = patternBytes(2621440, 3);
    writeFile(path, before);
    reporter.totalBytes = before.size();
    progressLog.cancelAtCall = 1;
    {
        common::UniqueFile file = openFile(path);
        ASSERT_TRUE(file);
        EXPECT_TRUE(engine::overwriteRange(file.get(), 0, before.size(), buffer.get(), reporter, reason));
    }
    EXPECT_EQ(reason, L"");
    EXPECT_TRUE(reporter.cancelled);
    EXPECT_EQ(randomLog.sizes, std::vector<ULONG>{1048576});
    EXPECT_EQ(reporter.doneBytes, MiB);
    const Bytes after = readFile(path);
    ASSERT_EQ(after.size(), before.size());
    EXPECT_TRUE(slice(after, 0, MiB) == deliveredBytes());
    EXPECT_TRUE(slice(after, MiB, before.size()) == slice(before, MiB, before.size()));

    // Already cancelled: not even the first block is written.
    randomLog = {};
    {
        common::UniqueFile file = openFile(path);
        EXPECT_TRUE(engine::overwriteRange(file.get(), MiB, before.size(), buffer.get(), reporter, reason));
    }
    EXPECT_TRUE(randomLog.sizes.empty());
    EXPECT_TRUE(readFile(path) == after);
}

TEST_F(OverwriteTest, EmptyAndReversedRangesWriteNothing) {
    const std::wstring path = folder / L"data.bin";
    const Bytes before = patternBytes(3000, 9);
    writeFile(path, before);
    struct Case {
        std::uint64_t start;
        std::uint64_t end;
    } cases[] = {{0, 0}, {1500, 1500}, {2000, 100}, {3000, 3000}, {9000, 9000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << ".." << c.end);
        {
            common::UniqueFile file = openFile(path);
            ASSERT_TRUE(file);
            EXPECT_TRUE(engine::overwriteRange(file.get(), c.start, c.end, buffer.get(), reporter, reason));
        }
        EXPECT_EQ(reason, L"");
        EXPECT_TRUE(randomLog.sizes.empty());
        EXPECT_TRUE(progressLog.doneBytes.empty());
        EXPECT_EQ(reporter.doneBytes, 0u);
        EXPECT_TRUE(readFile(path) == before);
    }
}

TEST_F(OverwriteTest, RandomSourceFailureStopsAtThatBlock) {
    struct Case {
        NTSTATUS status;
        bool fails;
    } cases[] = {
        {static_cast<NTSTATUS>(0xC0000001), true},
        {static_cast<NTSTATUS>(0x80000005), true},
        // Informational: the bytes were delivered.
        {static_cast<NTSTATUS>(0x40000000), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.status);
        const std::wstring path = folder / L"data.bin";
        const Bytes before = patternBytes(2 * MiB + 10, 5);
        writeFile(path, before);
        randomLog = {};
        randomLog.failAtCall = 2;
        randomLog.failure = c.status;
        reporter = progress::ProgressReporter{};
        reason.clear();
        bool written;
        {
            common::UniqueFile file = openFile(path);
            ASSERT_TRUE(file);
            written = engine::overwriteRange(file.get(), 0, before.size(), buffer.get(), reporter, reason);
        }
        EXPECT_EQ(written, !c.fails);
        EXPECT_EQ(reason, c.fails ? L"random number generator failed" : L"");
        EXPECT_EQ(reporter.doneBytes, c.fails ? MiB : before.size());
        const Bytes after = readFile(path);
        ASSERT_EQ(after.size(), before.size());
        ASSERT_FALSE(randomLog.blocks.empty());
        EXPECT_TRUE(slice(after, 0, MiB) == randomLog.blocks[0]);
        if (c.fails) {
            EXPECT_TRUE(slice(after, MiB, before.size()) == slice(before, MiB, before.size()));
        }
    }
}

TEST_F(OverwriteTest, PlatformFailuresGiveTheSystemText) {
    const std::wstring path = folder / L"data.bin";
    const Bytes before = patternBytes(5000, 1);
    writeFile(path, before);
    {
        // Write access missing: WriteFile is refused.
        common::UniqueFile file = openFile(path, GENERIC_READ);
        ASSERT_TRUE(file);
        EXPECT_FALSE(engine::overwriteRange(file.get(), 0, 5000, buffer.get(), reporter, reason));
        EXPECT_EQ(reason, engine::systemErrorText(ERROR_ACCESS_DENIED));
        EXPECT_EQ(reporter.doneBytes, 0u);
    }
    EXPECT_TRUE(readFile(path) == before);

    reason.clear();
    randomLog = {};
    EXPECT_FALSE(engine::overwriteRange(INVALID_HANDLE_VALUE, 0, 5000, buffer.get(), reporter, reason));
    EXPECT_EQ(reason, engine::systemErrorText(ERROR_INVALID_HANDLE));
    EXPECT_TRUE(randomLog.sizes.empty()) << "nothing is drawn before the pointer is placed";
}

TEST_F(OverwriteTest, NamedStreamsAreOverwrittenOverTheirOwnSizeAndTheMainStreamIsSkipped) {
    const std::wstring path = folder / L"file.txt";
    writeFile(path, patternBytes(100, 1));
    const Bytes one = patternBytes(5000, 2);
    const Bytes two = patternBytes(100, 3);
    writeFile(path + L".one", one);
    writeFile(path + L".two", two);
    engine_fakes::fakeNamedStreams({{L"::$data", 100}, {L":one:$DATA", 3000}, {L"::$DATA", 100}, {L":two:$DATA", 0}});
    const std::wstring longPath = engine::toLongPath(path);

    EXPECT_TRUE(engine::overwriteAlternateStreams(longPath, buffer.get(), reporter, reason));
    EXPECT_EQ(reason, L"");
    EXPECT_EQ(streamLog.searchedPath, longPath);
    EXPECT_EQ(streamLog.opened, (std::vector<std::wstring>{longPath + L":one:$DATA", longPath + L":two:$DATA"}));
    EXPECT_EQ(streamLog.closedSearches, 1);
    ASSERT_EQ(randomLog.sizes, std::vector<ULONG>{3000});
    EXPECT_EQ(reporter.doneBytes, 3000u);
    const Bytes afterOne = readFile(path + L".one");
    ASSERT_EQ(afterOne.size(), one.size());
    EXPECT_TRUE(slice(afterOne, 0, 3000) == randomLog.blocks[0]);
    EXPECT_TRUE(slice(afterOne, 3000, 5000) == slice(one, 3000, 5000)) << "nothing beyond the stream's end";
    EXPECT_TRUE(readFile(path + L".two") == two);
    EXPECT_TRUE(readFile(path) == patternBytes(100, 1));
    EXPECT_TRUE(engine_fakes::nobodyHoldsOpen(path + L".one"));
    EXPECT_TRUE(engine_fakes::nobodyHoldsOpen(path + L".two"));
}

TEST_F(OverwriteTest, AStreamThatCannotBeOpenedStopsTheSearchAndIsNamed) {
    const std::wstring path = folder / L"file.txt";
    writeFile(path, patternBytes(100, 1));
    writeFile(path + L".two", patternBytes(400, 3));
    engine_fakes::fakeNamedStreams({{L"::$DATA", 100}, {L":one:$DATA", 300}, {L":two:$DATA", 400}});
    streamLog.failOpenOf = L":one:$DATA";
    streamLog.failCode = ERROR_SHARING_VIOLATION;
    const std::wstring longPath = engine::toLongPath(path);

    EXPECT_FALSE(engine::overwriteAlternateStreams(longPath, buffer.get(), reporter, reason));
    EXPECT_EQ(reason, L"cannot open stream :one:$DATA: " + engine::systemErrorText(ERROR_SHARING_VIOLATION));
    EXPECT_EQ(streamLog.opened, std::vector<std::wstring>{longPath + L":one:$DATA"});
    EXPECT_EQ(streamLog.closedSearches, 1);
    EXPECT_TRUE(randomLog.sizes.empty());
    EXPECT_TRUE(readFile(path + L".two") == patternBytes(400, 3));
}

TEST_F(OverwriteTest, AFailedOrCancelledStreamEndsTheSearchWithItsHandleClosed) {
    const std::wstring path = folder / L"file.txt";
    writeFile(path, patternBytes(100, 1));
    const Bytes one = patternBytes(MiB + 1, 2);
    writeFile(path + L".one", one);
    writeFile(path + L".two", patternBytes(400, 3));
    const std::wstring longPath = engine::toLongPath(path);

    struct Case {
        const char* name;
        std::size_t failRandomAt;
        std::size_t cancelAt;
        bool result;
        const wchar_t* reason;
    } cases[] = {
        {"random source fails", 1, 0, false, L"random number generator failed"},
        {"cancel after the first block", 0, 1, true, L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine_fakes::fakeNamedStreams({{L":one:$DATA", MiB + 1}, {L":two:$DATA", 400}});
        randomLog = {};
        randomLog.failAtCall = c.failRandomAt;
        progressLog.doneBytes.clear();
        progressLog.cancelAtCall = c.cancelAt;
        reporter = progress::ProgressReporter{};
        reporter.totalBytes = MiB + 1;
        reason.clear();
        EXPECT_EQ(engine::overwriteAlternateStreams(longPath, buffer.get(), reporter, reason), c.result);
        EXPECT_EQ(reason, c.reason);
        EXPECT_EQ(streamLog.opened, std::vector<std::wstring>{longPath + L":one:$DATA"});
        EXPECT_EQ(streamLog.closedSearches, 1);
        EXPECT_TRUE(engine_fakes::nobodyHoldsOpen(path + L".one"));
        EXPECT_TRUE(readFile(path + L".two") == patternBytes(400, 3));
        writeFile(path + L".one", one);
    }
}

TEST_F(OverwriteTest, NoStreamListingIsNotAFailure) {
    const std::wstring path = folder / L"file.txt";
    writeFile(path, patternBytes(100, 1));
    reason = L"untouched";
    // The platform's own listing (none on this volume, or only the main stream).
    EXPECT_TRUE(engine::overwriteAlternateStreams(engine::toLongPath(path), buffer.get(), reporter, reason));
    EXPECT_TRUE(engine::overwriteAlternateStreams(engine::toLongPath(folder / L"missing"), buffer.get(),
                                                  reporter, reason));
    // Only the main stream, reported through the fake.
    engine_fakes::fakeNamedStreams({{L"::$DATA", 100}});
    EXPECT_TRUE(engine::overwriteAlternateStreams(engine::toLongPath(path), buffer.get(), reporter, reason));
    EXPECT_TRUE(streamLog.opened.empty());
    EXPECT_EQ(streamLog.closedSearches, 1);
    EXPECT_EQ(reason, L"untouched");
    EXPECT_TRUE(randomLog.sizes.empty());
    EXPECT_TRUE(readFile(path) == patternBytes(100, 1));
}

TEST(SystemErrorTextTest, GivesOneTrimmedLineOrUnknownError) {
    for (DWORD code : {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION, ERROR_NOT_ENOUGH_MEMORY}) {
        SCOPED_TRACE(code);
        const std::wstring text = engine::systemErrorText(code);
        ASSERT_FALSE(text.empty());
        EXPECT_NE(text, L"unknown error");
        EXPECT_EQ(text.find_last_not_of(L"\r\n "), text.size() - 1) << testing::PrintToString(text);
    }
    EXPECT_EQ(engine::systemErrorText(0x2000FFFEu), L"unknown error");
}

}  // namespace
