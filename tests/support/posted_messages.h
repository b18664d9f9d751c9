#pragma once
// The host's messages as they keep arriving during a run: a message-only
// window of the creating thread counts the WM_APP messages it handles, and
// a second thread posts one to it every 10 ms until the object goes. One
// object at a time.

#include <windows.h>

#include <atomic>
#include <functional>

#include "common/handle.h"

namespace testing_support {

class PostedMessages {
public:
    // posting: false leaves the posting to the test (post() below).
    explicit PostedMessages(bool posting = true);
    ~PostedMessages();
    PostedMessages(const PostedMessages&) = delete;
    PostedMessages& operator=(const PostedMessages&) = delete;

    bool ready() const { return static_cast<bool>(window_); }
    // Messages handled so far; any thread may read it.
    int handled() const { return handled_; }
    void post() const { PostMessageW(window_.get(), WM_APP, 0, 0); }

    // Called on the window's thread after each message is counted.
    std::function<void()> onHandled;

private:
    static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static DWORD WINAPI postLoop(void* self);
    static inline PostedMessages* current_ = nullptr;

    common::UniqueWindow window_;
    std::atomic<int> handled_{0};
    std::atomic<bool> stop_{false};
    common::UniqueKernelObject thread_;
};

}  // namespace testing_support
