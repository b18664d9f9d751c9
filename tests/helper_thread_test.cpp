// The wait off the host's thread: which calls go to the helper thread, what
// comes back from them, that the host's messages flow meanwhile, and that the
// thread and the caller's objects are safe on every way out.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <utility>

#include "common/handle.h"
#include "progress/helper_thread.h"
#include "progress/window.h"
#include "tests/support/fake_clock.h"
#include "tests/support/posted_messages.h"

namespace {

// The stand-in for a blocking call: it notes the thread it ran on (and
// holds it, so that the test sees when that thread ends), takes as long as
// asked (real time: the facility judges calls by the real clock), and fails
// with a chosen error or succeeds.
struct FakeCall {
    DWORD sleepMs = 0;
    BOOL result = TRUE;
    DWORD error = ERROR_SUCCESS;
    DWORD ranOn = 0;
    common::UniqueKernelObject thread;
    std::atomic<bool> finished{false};

    static BOOL run(void* context) {
        auto& call = *static_cast<FakeCall*>(context);
        call.ranOn = GetCurrentThreadId();
        call.thread.reset(OpenThread(SYNCHRONIZE, FALSE, call.ranOn));
        if (call.sleepMs != 0) Sleep(call.sleepMs);
        SetLastError(call.error);
        call.finished = true;
        return call.result;
    }
};

bool hasEnded(const common::UniqueKernelObject& thread) {
    return WaitForSingleObject(thread.get(), 0) == WAIT_OBJECT_0;
}

class HelperThreadTest : public testing::Test {
protected:
    void SetUp() override { progress::endHelperThread(); }
    void TearDown() override { progress::endHelperThread(); }
};

// Small calls of a drive that answers quickly stay on the calling thread
// (a hand-over costs as much as they do); a call that acts on a block or
// more, or any call after one that took long, goes to the helper thread.
// Either way the call's result and error come back.
TEST_F(HelperThreadTest, HandsOverOnlyWhatMayTakeLongAndGivesBackResultAndError) {
    const DWORD caller = GetCurrentThreadId();
    DWORD helper = 0;
    common::UniqueKernelObject helperThread;
    struct Case {
        const char* what;
        std::uint64_t bytes;
        DWORD sleepMs;
        BOOL result;
        DWORD error;
        bool offThread;
    } cases[] = {
        {"a small flush on a quick drive", 5000, 0, TRUE, ERROR_SUCCESS, false},
        {"a final flush, nothing counted", 0, 0, FALSE, ERROR_DISK_FULL, false},
        {"a block's flush", progress::handOffBytes, 0, FALSE, ERROR_WRITE_FAULT, true},
        {"a quick one after it", 0, 0, TRUE, ERROR_SUCCESS, false},
        {"a small one that takes long", 4096, 2 * progress::slowCallMs, TRUE, ERROR_SUCCESS, false},
        {"a small one after it", 4096, 0, FALSE, ERROR_ACCESS_DENIED, true},
        {"small again, the drive quick again", 4096, 0, TRUE, ERROR_SUCCESS, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeCall call;
        call.sleepMs = c.sleepMs;
        call.result = c.result;
        call.error = c.error;
        SetLastError(0xdeadbeef);
        EXPECT_EQ(progress::runWhilePumping(&FakeCall::run, &call, c.bytes), c.result);
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_EQ(call.ranOn != caller, c.offThread);
        // Started on first need, kept for the run.
        if (!c.offThread) continue;
        if (helper == 0) {
            helper = call.ranOn;
            helperThread = std::move(call.thread);
        }
        EXPECT_EQ(call.ranOn, helper);
    }
    ASSERT_TRUE(helperThread);
    EXPECT_FALSE(hasEnded(helperThread));
}

// The point of it all: a call that holds its thread for a second leaves the
// host's thread answering its messages the whole time.
TEST_F(HelperThreadTest, MessagesAreHandledWhileALongCallRuns) {
    FakeCall call;
    call.sleepMs = 1000;
    int handledMeanwhile = 0;
    {
        testing_support::PostedMessages messages;
        ASSERT_TRUE(messages.ready());
        struct Context {
            FakeCall* call;
            const testing_support::PostedMessages* messages;
            int* handledMeanwhile;
        } context{&call, &messages, &handledMeanwhile};
        const auto counted = [](void* raw) -> BOOL {
            auto& context = *static_cast<Context*>(raw);
            const int before = context.messages->handled();
            const BOOL result = FakeCall::run(context.call);
            *context.handledMeanwhile = context.messages->handled() - before;
            return result;
        };
        EXPECT_TRUE(progress::runWhilePumping(counted, &context, progress::handOffBytes));
    }
    EXPECT_NE(call.ranOn, GetCurrentThreadId());
    // About 100 were posted; a loaded machine delays some, none piles up.
    EXPECT_GE(handledMeanwhile, 30);
}

// Something thrown while the host's thread pumps (here by the clock the
// wait reads) must not leave before the call has returned: the call works on
// the caller's file handle, which the unwinding closes.
TEST_F(HelperThreadTest, AThrowDuringTheWaitLeavesOnlyOnceTheCallHasReturned) {
    testing_support::FakeClock clock;
    FakeCall call;
    call.sleepMs = 300;
    clock.onReading = [] { throw std::runtime_error("surprise"); };
    bool thrown = false;
    try {
        (void)progress::runWhilePumping(&FakeCall::run, &call, progress::handOffBytes);
    } catch (const std::runtime_error&) {
        thrown = true;
        EXPECT_TRUE(call.finished);
    }
    clock.onReading = nullptr;
    EXPECT_TRUE(thrown);
    // The thread is still there for the next call, which works as ever.
    FakeCall next;
    next.result = FALSE;
    next.error = ERROR_HANDLE_EOF;
    EXPECT_FALSE(progress::runWhilePumping(&FakeCall::run, &next, progress::handOffBytes));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_HANDLE_EOF));
    EXPECT_NE(next.ranOn, GetCurrentThreadId());
}

// The thread ends with the run's window, on every way out; asked to end
// from a message handled during a wait, it ends once that call returned.
TEST_F(HelperThreadTest, EndsWithTheRunsWindowAndNeverUnderARunningCall) {
    progress::openProgressWindow();
    FakeCall call;
    EXPECT_TRUE(progress::runWhilePumping(&FakeCall::run, &call, progress::handOffBytes));
    ASSERT_TRUE(call.thread);
    EXPECT_FALSE(hasEnded(call.thread));
    progress::closeProgressWindow();
    EXPECT_TRUE(hasEnded(call.thread));

    testing_support::PostedMessages message(false);
    ASSERT_TRUE(message.ready());
    message.post();
    message.onHandled = [] { progress::endHelperThread(); };
    FakeCall longer;
    longer.sleepMs = 200;
    EXPECT_TRUE(progress::runWhilePumping(&FakeCall::run, &longer, progress::handOffBytes));
    EXPECT_EQ(message.handled(), 1);
    EXPECT_TRUE(longer.finished);
    ASSERT_TRUE(longer.thread);
    EXPECT_TRUE(hasEnded(longer.thread));
}

}  // namespace
