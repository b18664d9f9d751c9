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
#include "progress/run.h"
#include "tests/support/fake_clock.h"
#include "tests/support/posted_messages.h"

namespace {

// Only a guard against a hang: every wait below ends on its event, and a
// wait that runs out leaves the test failing on what it asserts.
constexpr DWORD guardMs = 30000;

common::UniqueKernelObject newEvent() {
    return common::UniqueKernelObject(CreateEventW(nullptr, TRUE, FALSE, nullptr));
}

// The stand-in for a blocking call: it notes the thread it ran on (and
// holds it, so that the test sees when that thread ends), waits for an
// event when given one, and fails with a chosen error or succeeds.
struct FakeCall {
    HANDLE waitFor = nullptr;
    BOOL result = TRUE;
    DWORD error = ERROR_SUCCESS;
    DWORD ranOn = 0;
    common::UniqueKernelObject thread;
    bool waited = false;  // the event came, not the guard
    std::atomic<bool> finished{false};

    static BOOL run(void* context) {
        auto& call = *static_cast<FakeCall*>(context);
        call.ranOn = GetCurrentThreadId();
        call.thread.reset(OpenThread(SYNCHRONIZE, FALSE, call.ranOn));
        if (call.waitFor != nullptr) call.waited = WaitForSingleObject(call.waitFor, guardMs) == WAIT_OBJECT_0;
        SetLastError(call.error);
        call.finished = true;
        return call.result;
    }
};

bool hasEnded(const common::UniqueKernelObject& thread) {
    return WaitForSingleObject(thread.get(), 0) == WAIT_OBJECT_0;
}

// Hands call over as a run's outlet does.
BOOL runWhilePumping(progress::Run& run, FakeCall& call, std::uint64_t bytes) {
    return run.helper().runWhilePumping([&call] { return FakeCall::run(&call); }, bytes);
}

class HelperThreadTest : public testing::Test {
protected:
    // Stands still but for what the calls take.
    testing_support::FakeClock clock;
    progress::Run run{testing_support::FakeClock::read};
};

// Every call goes to the one helper thread kept for the run, small or
// large, whatever it gives: even a small file's flush may wait for the file
// system long enough to be felt. The call's result and error come back.
TEST_F(HelperThreadTest, HandsEveryCallToOneThreadAndGivesBackResultAndError) {
    DWORD helper = 0;
    common::UniqueKernelObject helperThread;
    struct Case {
        const char* what;
        std::uint64_t bytes;
        BOOL result;
        DWORD error;
    } cases[] = {
        {"a small flush", 5000, TRUE, ERROR_SUCCESS},
        {"a final flush, nothing counted", 0, FALSE, ERROR_DISK_FULL},
        {"a block's flush", progress::handOffBytes, FALSE, ERROR_WRITE_FAULT},
        {"a small one after it", 4096, FALSE, ERROR_ACCESS_DENIED},
        {"a large cut", 16 * progress::handOffBytes, TRUE, ERROR_SUCCESS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeCall call;
        call.result = c.result;
        call.error = c.error;
        SetLastError(0xdeadbeef);
        EXPECT_EQ(runWhilePumping(run, call, c.bytes), c.result);
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_NE(call.ranOn, GetCurrentThreadId());
        // Started on first need, kept for the run.
        if (helper == 0) {
            helper = call.ranOn;
            helperThread = std::move(call.thread);
        }
        EXPECT_EQ(call.ranOn, helper);
    }
    ASSERT_TRUE(helperThread);
    EXPECT_FALSE(hasEnded(helperThread));
}

// The point of it all: a call that holds its thread leaves the host's
// thread answering its messages the whole time, also a small one (after a
// short quiet wait). The call posts them itself and returns only once they
// were handled.
TEST_F(HelperThreadTest, MessagesAreHandledWhileALongCallRuns) {
    constexpr int posted = 30;
    for (const std::uint64_t bytes : {progress::handOffBytes, std::uint64_t{4096}}) {
        SCOPED_TRACE(bytes);
        FakeCall call;
        int handledMeanwhile = 0;
        {
            testing_support::PostedMessages messages(false);
            ASSERT_TRUE(messages.ready());
            const common::UniqueKernelObject allHandled = newEvent();
            messages.onHandled = [&] {
                if (messages.handled() == posted) SetEvent(allHandled.get());
            };
            call.waitFor = allHandled.get();
            struct Context {
                FakeCall* call;
                const testing_support::PostedMessages* messages;
                int* handledMeanwhile;
            } context{&call, &messages, &handledMeanwhile};
            const auto counted = [](void* raw) -> BOOL {
                auto& passed = *static_cast<Context*>(raw);
                const int before = passed.messages->handled();
                for (int i = 0; i < posted; ++i) passed.messages->post();
                const BOOL result = FakeCall::run(passed.call);
                *passed.handledMeanwhile = passed.messages->handled() - before;
                return result;
            };
            EXPECT_TRUE(run.helper().runWhilePumping([&] { return counted(&context); }, bytes));
        }
        EXPECT_NE(call.ranOn, GetCurrentThreadId());
        EXPECT_TRUE(call.waited);
        EXPECT_EQ(handledMeanwhile, posted);
    }
}

// Something thrown while the host's thread pumps (here by the clock the
// wait reads) must not leave before the call has returned: the call works on
// the caller's file handle, which the unwinding closes. The call goes on
// until the throw has happened.
TEST_F(HelperThreadTest, AThrowDuringTheWaitLeavesOnlyOnceTheCallHasReturned) {
    const common::UniqueKernelObject thrownNow = newEvent();
    FakeCall call;
    call.waitFor = thrownNow.get();
    clock.onReading = [&] {
        SetEvent(thrownNow.get());
        throw std::runtime_error("surprise");
    };
    bool thrown = false;
    try {
        (void)runWhilePumping(run, call, progress::handOffBytes);
    } catch (const std::runtime_error&) {
        thrown = true;
        EXPECT_TRUE(call.finished);
    }
    clock.onReading = nullptr;
    EXPECT_TRUE(thrown);
    EXPECT_TRUE(call.waited);
    // The thread is still there for the next call, which works as ever.
    FakeCall next;
    next.result = FALSE;
    next.error = ERROR_HANDLE_EOF;
    EXPECT_FALSE(runWhilePumping(run, next, progress::handOffBytes));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_HANDLE_EOF));
    EXPECT_EQ(next.ranOn, call.ranOn);
}

// The thread ends with the run's window, on every way out; asked to end
// from a message handled during a wait, it ends once that call returned.
TEST_F(HelperThreadTest, EndsWithTheRunsWindowAndNeverUnderARunningCall) {
    run.openWindow();
    FakeCall call;
    EXPECT_TRUE(runWhilePumping(run, call, progress::handOffBytes));
    ASSERT_TRUE(call.thread);
    EXPECT_FALSE(hasEnded(call.thread));
    run.closeWindow();
    EXPECT_TRUE(hasEnded(call.thread));

    testing_support::PostedMessages message(false);
    ASSERT_TRUE(message.ready());
    const common::UniqueKernelObject endAsked = newEvent();
    message.post();
    message.onHandled = [&] {
        run.helper().end();
        SetEvent(endAsked.get());
    };
    FakeCall longer;
    longer.waitFor = endAsked.get();
    EXPECT_TRUE(runWhilePumping(run, longer, progress::handOffBytes));
    EXPECT_EQ(message.handled(), 1);
    EXPECT_TRUE(longer.waited) << "the end was asked for while the call ran";
    EXPECT_TRUE(longer.finished);
    ASSERT_TRUE(longer.thread);
    EXPECT_TRUE(hasEnded(longer.thread));
}

}  // namespace
