// The lowest layer of the erase: which bytes are replaced, in which blocks,
// how progress and cancel are seen, and which reason comes back.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "batch/progress_outlets.h"
#include "common/handle.h"
#include "common/system_text.h"
#include "common/texts.h"
#include "engine/item_checks.h"
#include "engine/overwrite.h"
#include "engine/paths.h"
#include "tests/engine_fakes.h"
#include "progress/window.h"
#include "tests/support/fake_clock.h"
#include "tests/support/message_window.h"
#include "tests/support/posted_messages.h"
#include "tests/support/temp_folder.h"
#include "tests/wipe_fixture.h"

namespace {

using engine_fakes::progressLog;
using engine_fakes::randomLog;
using engine_fakes::streamLog;
using testing_support::patternBytes;
using testing_support::readFile;
using testing_support::writeFile;
using Bytes = std::vector<std::uint8_t>;
using progress::StopRequest;

constexpr std::uint64_t MiB = 1048576;

// The file at path as an erase writes it: checked, and opened for writing
// through its held item, which makes the only writers there are.
class WriterOf {
public:
    explicit WriterOf(const std::wstring& path) : run_(engine::startEraseRun()), held_(checked(path, run_)) {
        if (held_ && held_->openForWriting(false)) writer_ = &held_->writer();
    }
    explicit operator bool() const noexcept { return writer_ != nullptr; }
    engine::FileWriter& get() noexcept { return *writer_; }
    // Lets the file go, as an erase's end does.
    void reset() {
        writer_ = nullptr;
        held_.reset();
    }

private:
    static std::optional<engine::HeldItem> checked(const std::wstring& path, engine::EraseRun& run) {
        engine::Outcome<engine::HeldItem> checked = engine::checkFile(path, {}, run);
        if (!checked) return std::nullopt;
        return std::move(*checked);
    }

    engine::EraseRun run_;
    std::optional<engine::HeldItem> held_;
    engine::FileWriter* writer_ = nullptr;
};

// The overwrite's answers as the cases check them: whether it was done, and
// the failure's reason kept in reason.
bool overwriteRange(engine::FileWriter& file, std::uint64_t start, std::uint64_t end, engine::Writing& writing,
                    std::wstring& reason) {
    const engine::Outcome<void> done = engine::overwriteRange(file, start, end, writing);
    if (!done) reason = done.failure().reason;
    return static_cast<bool>(done);
}
bool overwriteAlternateStreams(engine::FileWriter& file, bool volumeKeepsStreams, engine::Writing& writing,
                               std::wstring& reason) {
    const engine::Outcome<void> done = engine::overwriteAlternateStreams(file, volumeKeepsStreams, writing);
    if (!done) reason = done.failure().reason;
    return static_cast<bool>(done);
}

// A drive that refuses every write, and a handle the platform no longer
// knows, as the erase's writer meets them.
BOOL WINAPI refusedWrite(HANDLE, LPCVOID, DWORD, LPDWORD written, LPOVERLAPPED) {
    *written = 0;
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
}
BOOL WINAPI placedOnAStaleHandle(HANDLE, LARGE_INTEGER, PLARGE_INTEGER, DWORD) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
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

class OverwriteTest : public WipeFixture {
protected:
    engine::EraseBuffer buffer = engine::allocateEraseBuffer();
    engine::Writing writing{buffer.get(), outlet, {}, false};

    // A new file's writing: nothing written, no stop asked for.
    void startWriting() {
        writing.pacer = {};
        writing.stopped = false;
    }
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
        reporter = progress::ProgressReporter{run};
        reporter.totalBytes = c.end - c.start;
        startWriting();
        reason = L"untouched";
        const std::wstring path = folder / L"data.bin";
        const Bytes before = patternBytes(c.fileSize, 7);
        writeFile(path, before);
        {
            WriterOf file(path);
            ASSERT_TRUE(file);
            EXPECT_TRUE(overwriteRange(file.get(), c.start, c.end, writing, reason));
        }
        EXPECT_EQ(reason, L"untouched");
        EXPECT_FALSE(writing.stopped);
        EXPECT_EQ(randomLog.sizes, c.blocks);
        std::vector<std::uint64_t> expectedDone;
        std::uint64_t done = 0;
        for (ULONG block : c.blocks) expectedDone.push_back(done += block);
        // A repeat of the same figure is the host kept answered while a
        // block or its flush took long (a loaded machine): not a step.
        std::vector<std::uint64_t> steps = progressLog.doneBytes;
        steps.erase(std::unique(steps.begin(), steps.end()), steps.end());
        EXPECT_EQ(steps, expectedDone);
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
        WriterOf file(path);
        ASSERT_TRUE(file);
        EXPECT_TRUE(overwriteRange(file.get(), 0, before.size(), writing, reason));
    }
    EXPECT_EQ(reason, L"");
    EXPECT_TRUE(writing.stopped);
    EXPECT_EQ(randomLog.sizes, std::vector<ULONG>{1048576});
    EXPECT_EQ(reporter.doneBytes, MiB);
    const Bytes after = readFile(path);
    ASSERT_EQ(after.size(), before.size());
    EXPECT_TRUE(slice(after, 0, MiB) == deliveredBytes());
    EXPECT_TRUE(slice(after, MiB, before.size()) == slice(before, MiB, before.size()));

    // Already cancelled: not even the first block is written.
    randomLog = {};
    {
        WriterOf file(path);
        EXPECT_TRUE(overwriteRange(file.get(), MiB, before.size(), writing, reason));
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
            WriterOf file(path);
            ASSERT_TRUE(file);
            EXPECT_TRUE(overwriteRange(file.get(), c.start, c.end, writing, reason));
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
        reporter = progress::ProgressReporter{run};
        startWriting();
        reason.clear();
        bool written;
        {
            WriterOf file(path);
            ASSERT_TRUE(file);
            written = overwriteRange(file.get(), 0, before.size(), writing, reason);
        }
        EXPECT_EQ(written, !c.fails);
        EXPECT_EQ(reason, c.fails ? common::texts::randomSourceReason : L"");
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
        // WriteFile is refused.
        WriterOf file(path);
        ASSERT_TRUE(file);
        engine::seam::calls.writeFile = refusedWrite;
        EXPECT_FALSE(overwriteRange(file.get(), 0, 5000, writing, reason));
        EXPECT_EQ(reason, common::systemErrorText(ERROR_ACCESS_DENIED));
        EXPECT_EQ(reporter.doneBytes, 0u);
        engine::seam::calls.writeFile = WriteFile;
    }
    EXPECT_TRUE(readFile(path) == before);

    reason.clear();
    randomLog = {};
    {
        WriterOf file(path);
        ASSERT_TRUE(file);
        engine::seam::calls.moveFilePointer = placedOnAStaleHandle;
        EXPECT_FALSE(overwriteRange(file.get(), 0, 5000, writing, reason));
        engine::seam::calls.moveFilePointer = SetFilePointerEx;
    }
    EXPECT_EQ(reason, common::systemErrorText(ERROR_INVALID_HANDLE));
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
    {
        WriterOf file(path);
        ASSERT_TRUE(file);
        EXPECT_TRUE(overwriteAlternateStreams(file.get(), true, writing, reason));
    }
    EXPECT_EQ(reason, L"");
    EXPECT_EQ(streamLog.listings, 1);
    EXPECT_EQ(streamLog.filePath, engine_fakes::finalPathOfPath(path)) << "listed through the file's own handle";
    EXPECT_EQ(streamLog.opened, (std::vector<std::wstring>{L":one:$DATA", L":two:$DATA"}))
        << "opened relative to the file's handle";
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

TEST_F(OverwriteTest, AStreamThatCannotBeOpenedStopsTheStreamsAndIsNamed) {
    const std::wstring path = folder / L"file.txt";
    writeFile(path, patternBytes(100, 1));
    writeFile(path + L".two", patternBytes(400, 3));
    engine_fakes::fakeNamedStreams({{L"::$DATA", 100}, {L":one:$DATA", 300}, {L":two:$DATA", 400}});
    streamLog.failOpenOf = L":one:$DATA";
    streamLog.failStatus = static_cast<NTSTATUS>(0xC0000043);  // STATUS_SHARING_VIOLATION
    {
        WriterOf file(path);
        ASSERT_TRUE(file);
        EXPECT_FALSE(overwriteAlternateStreams(file.get(), true, writing, reason));
    }
    EXPECT_EQ(reason, common::texts::streamUnopenedReason + std::wstring(L":one:$DATA") + common::texts::failureSeparator +
                          common::systemErrorText(ERROR_SHARING_VIOLATION));
    EXPECT_EQ(streamLog.opened, std::vector<std::wstring>{L":one:$DATA"});
    EXPECT_TRUE(randomLog.sizes.empty());
    EXPECT_TRUE(readFile(path + L".two") == patternBytes(400, 3));
}

TEST_F(OverwriteTest, AFailedOrStoppedStreamEndsTheStreamsWithItsHandleClosed) {
    const std::wstring path = folder / L"file.txt";
    writeFile(path, patternBytes(100, 1));
    const Bytes one = patternBytes(MiB + 1, 2);
    writeFile(path + L".one", one);
    writeFile(path + L".two", patternBytes(400, 3));

    struct Case {
        const char* name;
        std::size_t failRandomAt;
        std::size_t cancelAt;
        bool result;
        const wchar_t* reason;
    } cases[] = {
        {"random source fails", 1, 0, false, common::texts::randomSourceReason},
        {"stop after the first block", 0, 1, true, L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine_fakes::fakeNamedStreams({{L":one:$DATA", MiB + 1}, {L":two:$DATA", 400}});
        randomLog = {};
        randomLog.failAtCall = c.failRandomAt;
        progressLog.doneBytes.clear();
        progressLog.cancelAtCall = c.cancelAt;
        reporter = progress::ProgressReporter{run};
        reporter.totalBytes = MiB + 1;
        startWriting();
        reason.clear();
        {
            WriterOf file(path);
            ASSERT_TRUE(file);
            EXPECT_EQ(overwriteAlternateStreams(file.get(), true, writing, reason), c.result);
        }
        EXPECT_EQ(reason, c.reason);
        EXPECT_EQ(streamLog.opened, std::vector<std::wstring>{L":one:$DATA"});
        EXPECT_TRUE(engine_fakes::nobodyHoldsOpen(path + L".one"));
        EXPECT_TRUE(readFile(path + L".two") == patternBytes(400, 3));
        writeFile(path + L".one", one);
    }
}

// No listing at all is no failure where the volume keeps no named streams
// (Wine's never answers); where it keeps them, a listing that fails may hide
// streams with data, and the file is reported.
TEST_F(OverwriteTest, AStreamListingThatFailsCountsOnlyWhereTheVolumeKeepsStreams) {
    const std::wstring path = folder / L"file.txt";
    writeFile(path, patternBytes(100, 1));
    WriterOf file(path);
    ASSERT_TRUE(file);
    reason = L"untouched";
    // The platform's own listing, whatever this volume answers.
    EXPECT_TRUE(overwriteAlternateStreams(file.get(), false, writing, reason));
    // Only the main stream.
    engine_fakes::fakeNamedStreams({{L"::$DATA", 100}});
    EXPECT_TRUE(overwriteAlternateStreams(file.get(), true, writing, reason));
    EXPECT_TRUE(streamLog.opened.empty());
    EXPECT_EQ(reason, L"untouched");

    struct Case {
        NTSTATUS failure;
        bool volumeKeepsStreams;
        bool result;
        std::wstring reason;
    } cases[] = {
        {static_cast<NTSTATUS>(0xC0000002), false, true, L"untouched"},  // STATUS_NOT_IMPLEMENTED
        {static_cast<NTSTATUS>(0xC0000185), true, false,                 // STATUS_IO_DEVICE_ERROR
         common::texts::streamsUnlistedReason + common::systemErrorText(ERROR_IO_DEVICE)},
        {static_cast<NTSTATUS>(0xC0000011), true, true, L"untouched"},  // STATUS_END_OF_FILE: no stream at all
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.failure << " " << c.volumeKeepsStreams);
        engine_fakes::fakeNamedStreams({});
        streamLog.listingFailure = c.failure;
        reason = L"untouched";
        EXPECT_EQ(overwriteAlternateStreams(file.get(), c.volumeKeepsStreams, writing, reason), c.result);
        EXPECT_EQ(reason, c.reason);
    }
    EXPECT_TRUE(randomLog.sizes.empty());
    file.reset();
    EXPECT_TRUE(readFile(path) == patternBytes(100, 1));
}

// A drive of a chosen speed behind the flush seam, timed by a fake clock:
// drawing and writing a block takes blockMs, and a flush as long as the
// drive needs for what was written since the last one. It records each
// flush and each time the host was served (a call of its progress callback).
struct FakeDrive {
    struct Flush {
        std::uint64_t bytes;
        std::uint64_t startMs;
        std::uint64_t endMs;
    };
    static inline FakeDrive* current = nullptr;

    testing_support::FakeClock clock;
    std::vector<std::pair<std::uint64_t, double>> bytesPerMsFrom;  // (written so far, rate); 0 = instant
    std::uint64_t blockMs = 10;
    std::uint64_t writtenTotal = 0;
    std::uint64_t unflushed = 0;
    std::vector<Flush> flushes;
    std::vector<std::uint64_t> servedAt;

    FakeDrive() {
        current = this;
        engine::seam::calls.randomSource = &random;
        engine::seam::calls.flushFile = &flush;
        common::hostCallbacks.wideProgressCallback = &served;
    }
    ~FakeDrive() { current = nullptr; }

    double rateNow() const {
        double rate = 0;
        for (const auto& [from, bytesPerMs] : bytesPerMsFrom) {
            if (writtenTotal >= from) rate = bytesPerMs;
        }
        return rate;
    }
    // The longest time the host went unserved, from the first service on.
    std::uint64_t longestGap() const {
        std::uint64_t longest = 0;
        for (std::size_t i = 1; i < servedAt.size(); ++i) longest = std::max(longest, servedAt[i] - servedAt[i - 1]);
        return longest;
    }

    // The bytes do not matter here, only how many and when; real random
    // bytes would cost seconds in the 32-bit suite's emulated machine.
    static NTSTATUS WINAPI random(BCRYPT_ALG_HANDLE, PUCHAR buffer, ULONG size, ULONG) {
        current->clock.advance(current->blockMs);
        current->writtenTotal += size;
        current->unflushed += size;
        std::fill(buffer, buffer + size, static_cast<UCHAR>(0xA5));
        return 0;
    }
    static BOOL WINAPI flush(HANDLE file) {
        FakeDrive& drive = *current;
        const double rate = drive.rateNow();
        const std::uint64_t start = drive.clock.now();
        drive.clock.advance(rate == 0 ? 0 : static_cast<std::uint64_t>(drive.unflushed / rate));
        drive.flushes.push_back({drive.unflushed, start, drive.clock.now()});
        drive.unflushed = 0;
        return FlushFileBuffers(file);
    }
    static int WINAPI served(int, const wchar_t*, const wchar_t*, int) {
        current->servedAt.push_back(current->clock.now());
        return 0;
    }
};

// The system's cache takes blocks far faster than a slow drive stores them:
// flushed only at the end, a large file would hold the host's thread for as
// long as the drive needs for all of it. Flushed in slices sized by the
// drive's speed, no flush takes much longer than the target, and the host is
// served right before and after each one.
TEST_F(OverwriteTest, FlushesInSlicesTheDriveStoresInTheTargetTimeAndServesTheHostBetween) {
    constexpr double mbPerS = 1000.0;  // bytes per ms in one MB/s
    struct Case {
        const char* drive;
        std::vector<std::pair<std::uint64_t, double>> rates;
        std::uint64_t size;
        std::vector<std::uint64_t> slicesMiB;  // every flush, in MiB
        std::uint64_t longestFlushMs;
        std::size_t longerFlushes;  // flushes allowed to take longer
        std::uint64_t longestGapMs;
    } cases[] = {
        // Slices double up to the bound; the last flush takes the rest.
        {"one that keeps up", {{0, 0}}, 24 * MiB, {1, 2, 4, 8, 9}, 0, 0, 110},
        {"a stick at 20 MB/s", {{0, 20 * mbPerS}}, 8 * MiB, {1, 1, 1, 1, 1, 1, 1, 1}, 60, 0, 110},
        // One block's flush is the longest wait.
        {"a card at 2 MB/s", {{0, 2 * mbPerS}}, 4 * MiB, {1, 1, 1, 1}, 530, 0, 530},
        // Fast until its cache is full: one long flush, then slices that fit.
        {"a stick whose cache fills", {{0, 0}, {8 * MiB, 20 * mbPerS}}, 20 * MiB, {1, 2, 4, 8, 1, 1, 1, 1, 1}, 110,
         1, 500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.drive);
        const std::wstring path = folder / L"data.bin";
        writeFile(path, Bytes(c.size, 7));
        FakeDrive drive;
        drive.bytesPerMsFrom = c.rates;
        reporter = progress::ProgressReporter{run};
        startWriting();
        {
            WriterOf file(path);
            ASSERT_TRUE(file);
            EXPECT_TRUE(overwriteRange(file.get(), 0, c.size, writing, reason));
        }
        EXPECT_EQ(drive.unflushed, 0u);
        std::vector<std::uint64_t> slicesMiB;
        for (const FakeDrive::Flush& flush : drive.flushes) slicesMiB.push_back(flush.bytes / MiB);
        EXPECT_EQ(slicesMiB, c.slicesMiB);
        // Never more than one slice waits: each flush holds at most the
        // largest slice, whatever the drive.
        for (std::uint64_t bytes : slicesMiB) EXPECT_LE(bytes * MiB, engine::largestFlushSlice);
        std::size_t longer = 0;
        for (const FakeDrive::Flush& flush : drive.flushes) {
            if (flush.endMs - flush.startMs > c.longestFlushMs) ++longer;
            // Served right before the flush: the host then waits for the flush alone.
            EXPECT_NE(std::find(drive.servedAt.begin(), drive.servedAt.end(), flush.startMs), drive.servedAt.end())
                << "flush at " << flush.startMs;
        }
        EXPECT_EQ(longer, c.longerFlushes);
        EXPECT_LE(drive.longestGap(), c.longestGapMs);
    }
}

// Freeing the clusters of a large file takes the file system a while, so the
// file is cut from its end down in slices, with the host let in between.
TEST_F(OverwriteTest, TruncatesInSlicesFromTheEndServingTheHostBetween) {
    struct Case {
        std::uint64_t size;
        std::size_t served;  // times the host was let in
    } cases[] = {
        {0, 1},
        {5000, 1},
        {engine::truncationSlice, 1},
        {2 * engine::truncationSlice + 1, 3},
    };
    // A reading every 20 ms: each slice takes long enough to let the host in.
    const testing_support::FakeClock clock(progress::keepAliveIntervalMs);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const std::wstring path = folder / L"cut.bin";
        {
            // Grown without writing: the file system keeps a hole.
            common::UniqueFile file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                                FILE_ATTRIBUTE_NORMAL, nullptr));
            ASSERT_TRUE(file);
            LARGE_INTEGER size{};
            size.QuadPart = static_cast<LONGLONG>(c.size);
            ASSERT_TRUE(SetFilePointerEx(file.get(), size, nullptr, FILE_BEGIN) && SetEndOfFile(file.get()));
        }
        reporter = progress::ProgressReporter{run};
        progressLog.doneBytes.clear();
        {
            WriterOf file(path);
            ASSERT_TRUE(file);
            engine::truncateInSlices(file.get(), outlet);
        }
        EXPECT_TRUE(readFile(path).empty());
        EXPECT_EQ(progressLog.doneBytes.size(), c.served);
    }
}

// A drive that keeps the flush waiting for as long as each case says (by
// the test's clock), and presses Cancel in the progress window as a flush
// begins: from another thread, as the user's click arrives from the system.
// Then it posts postedPerFlush of the host's messages; when the case says
// so, the flush lasts until they were handled (and with them the press,
// posted before them), as a flush the drive keeps waiting for a second
// would. It notes on which thread each flush ran and how many of the host's
// messages were handled while it did.
struct WaitingDrive {
    struct Flush {
        std::uint64_t takesMs;
        bool press;
        bool untilHandled;
    };
    static constexpr int postedPerFlush = 30;
    static inline std::vector<Flush> plan;
    static inline std::vector<DWORD> ranOn;
    static inline std::vector<int> handledDuring;
    static inline std::atomic<bool> flushing{false};
    static inline const testing_support::PostedMessages* messages = nullptr;
    static inline testing_support::FakeClock* clock = nullptr;
    static inline HWND progressWindow = nullptr;  // where the presses go
    static inline std::atomic<int> handledTarget{0};
    static inline HANDLE allHandled = nullptr;

    // On the host's thread, after each message it handled.
    static void counted() {
        if (messages->handled() >= handledTarget) SetEvent(allHandled);
    }

    static BOOL WINAPI flush(HANDLE file) {
        const std::size_t index = ranOn.size();
        ranOn.push_back(GetCurrentThreadId());
        const Flush step = index < plan.size() ? plan[index] : Flush{0, false, false};
        flushing = true;
        const int before = messages->handled();
        if (step.press) PostMessageW(progressWindow, WM_COMMAND, IDCANCEL, 0);
        // The new target before the reset: a message handled in between cannot
        // set the event by the last flush's target.
        handledTarget = before + postedPerFlush;
        ResetEvent(allHandled);
        for (int i = 0; i < postedPerFlush; ++i) messages->post();
        // The wait's bound only keeps a failing run from hanging.
        if (step.untilHandled) WaitForSingleObject(allHandled, 30000);
        clock->advance(step.takesMs);
        handledDuring.push_back(messages->handled() - before);
        flushing = false;
        return FlushFileBuffers(file);
    }
};

// What the status line said while a flush was under way.
struct StatusDuringFlush {
    explicit StatusDuringFlush(HWND line) : statusText(line) {}
    HWND statusText;
    std::vector<std::wstring> texts;
    testing_support::SentMessageWatch watch{[this](const CWPSTRUCT& message) {
        if (message.message == WM_SETTEXT && message.hwnd != nullptr && message.hwnd == statusText &&
            WaitingDrive::flushing) {
            texts.push_back(reinterpret_cast<const wchar_t*>(message.lParam));
        }
    }};
};

// Under the progress window a flush the drive keeps waiting for a second
// no longer holds the host's thread: it runs on the helper thread while the
// host's messages are handled, a press of Cancel during it shows at once, and
// a second press stops the writing at the next block as ever. The host
// callback's flush stays on the thread that called the plugin, where no
// message is handled before it returns.
TEST_F(OverwriteTest, UnderTheWindowTheWaitForAFlushLeavesTheHostsThreadFree) {
    struct Case {
        const char* route;
        bool ownWindow;
        std::vector<WaitingDrive::Flush> plan;
        std::size_t blocks;  // written before the range ended
        bool offThread;
        int handledDuringFirst;  // at least (window) or exactly (host callback)
        std::vector<std::wstring> statusDuringFlushes;
    } cases[] = {
        {"progress window", true, {{1000, true, true}, {200, true, true}}, 2, true, WaitingDrive::postedPerFlush,
         {common::texts::stoppingStatusText}},
        {"host callback", false, {{200, false, false}}, 4, false, 0, {}},
    };
    // The presses come a flush of a second apart: by this clock, more than
    // the double-click time.
    testing_support::FakeClock clock;
    WaitingDrive::clock = &clock;
    const common::UniqueKernelObject allHandled(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    ASSERT_TRUE(allHandled);
    WaitingDrive::allHandled = allHandled.get();
    const std::wstring path = folder / L"data.bin";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.route);
        writeFile(path, Bytes(4 * MiB, 7));
        testing_support::PostedMessages messages(false);
        ASSERT_TRUE(messages.ready());
        messages.onHandled = &WaitingDrive::counted;
        WaitingDrive::plan = c.plan;
        WaitingDrive::ranOn.clear();
        WaitingDrive::handledDuring.clear();
        WaitingDrive::messages = &messages;
        engine::seam::calls.flushFile = &WaitingDrive::flush;
        randomLog = {};
        progress::Run underWindow = batch::windowRun();
        reporter = progress::ProgressReporter{c.ownWindow ? underWindow : run};
        reporter.fileIndex = 1;
        reporter.fileCount = 1;
        reporter.sourceName = path;
        reporter.totalBytes = 4 * MiB;
        if (c.ownWindow) underWindow.openWindow();
        WaitingDrive::progressWindow = underWindow.window().handle();
        StatusDuringFlush status(underWindow.window().statusText());
        batch::WindowProgress window(reporter, underWindow);
        engine::Writing routed{buffer.get(),
                               c.ownWindow ? static_cast<engine::EraseProgress&>(window) : outlet, {}, false};
        {
            WriterOf file(path);
            ASSERT_TRUE(file);
            (void)reporter.update(true);
            EXPECT_TRUE(overwriteRange(file.get(), 0, 4 * MiB, routed, reason));
        }
        const StopRequest stop = underWindow.stop().request();
        underWindow.closeWindow();

        EXPECT_EQ(engine_fakes::dataRequests().size(), c.blocks);
        EXPECT_EQ(routed.stopped, c.ownWindow);
        EXPECT_EQ(stop, c.ownWindow ? StopRequest::Now : StopRequest::None);
        ASSERT_GE(WaitingDrive::ranOn.size(), c.plan.size());
        for (DWORD thread : WaitingDrive::ranOn) EXPECT_EQ(thread != GetCurrentThreadId(), c.offThread);
        if (c.ownWindow) {
            EXPECT_GE(WaitingDrive::handledDuring[0], c.handledDuringFirst);
        } else {
            EXPECT_EQ(WaitingDrive::handledDuring[0], c.handledDuringFirst);
        }
        EXPECT_EQ(status.texts, c.statusDuringFlushes);
    }
}

TEST(FlushSliceTest, FollowsTheDriveWithinItsBounds) {
    struct Case {
        std::uint64_t sliceMiB, flushedMiB, elapsedMs, nextMiB;
    } cases[] = {
        {1, 1, 0, 2},      // too quick to time: grows, twice at most
        {1, 1, 5, 2},      // a fast drive: at most twice the slice
        {8, 8, 20, 16},
        {64, 64, 10, 64},  // never past the largest slice
        {4, 4, 100, 2},    // too slow for the target: shrinks at once
        {8, 8, 8000, 1},   // never below one block
        {2, 2, 50, 2},     // on target: stays
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sliceMiB << " MiB slice, " << c.flushedMiB << " MiB in "
                                        << c.elapsedMs << " ms");
        EXPECT_EQ(engine::nextFlushSlice(c.sliceMiB * MiB, c.flushedMiB * MiB, c.elapsedMs), c.nextMiB * MiB);
    }
}

TEST(SystemErrorTextTest, GivesOneTrimmedLineOrUnknownError) {
    for (DWORD code : {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION, ERROR_NOT_ENOUGH_MEMORY}) {
        SCOPED_TRACE(code);
        const std::wstring text = common::systemErrorText(code);
        ASSERT_FALSE(text.empty());
        EXPECT_NE(text, common::texts::unknownErrorText);
        EXPECT_EQ(text.find_last_not_of(L"\r\n "), text.size() - 1) << testing::PrintToString(text);
    }
    EXPECT_EQ(common::systemErrorText(0x2000FFFEu), common::texts::unknownErrorText);
}

}  // namespace
