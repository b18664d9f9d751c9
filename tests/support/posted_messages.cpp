/*
 * Creates a message-only window and, if asked, a thread that posts to it; the static window
 * procedure finds the object through current_, which is set before the window exists and cleared
 * after it is destroyed.
 */
#include "tests/support/posted_messages.h"

#include "tests/support/message_window.h"

namespace testing_support {

PostedMessages::PostedMessages(bool posting) {
    current_ = this;
    window_ = messageWindow(L"ShredmoorPostedMessages", &PostedMessages::windowProc);
    if (posting && window_) thread_.reset(CreateThread(nullptr, 0, &PostedMessages::postLoop, this, 0, nullptr));
}

PostedMessages::~PostedMessages() {
    stop_ = true;
    // The loop uses window_ through post(), so the thread must have ended before the window goes;
    // it sees stop_ after its 10 ms sleep.
    if (thread_) WaitForSingleObject(thread_.get(), INFINITE);
    thread_.reset();
    window_.reset();
    // What was still posted went with the window.
    current_ = nullptr;
}

LRESULT CALLBACK PostedMessages::windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_APP && current_ != nullptr) {
        ++current_->handled_;
        if (current_->onHandled) current_->onHandled();
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

DWORD WINAPI PostedMessages::postLoop(void* self) {
    auto& messages = *static_cast<PostedMessages*>(self);
    while (!messages.stop_) {
        messages.post();
        Sleep(10);
    }
    return 0;
}

}  // namespace testing_support
