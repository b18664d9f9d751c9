#include "tests/support/message_window.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace testing_support {

common::UniqueWindow messageWindow(const wchar_t* className, WNDPROC procedure, void* userData) {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = className;
    RegisterClassW(&windowClass);
    common::UniqueWindow window(CreateWindowExW(0, className, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                                windowClass.hInstance, nullptr));
    if (window && userData != nullptr) {
        SetWindowLongPtrW(window.get(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(userData));
    }
    return window;
}

namespace {

// A hook procedure gets no context: the watches alive and the one hook that
// serves them all are the process's.
std::vector<std::function<void(const CWPSTRUCT&)>*> watches;
HHOOK sentHook = nullptr;

LRESULT CALLBACK onSentMessage(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HC_ACTION) {
        const auto& message = *reinterpret_cast<const CWPSTRUCT*>(lParam);
        // A watch may begin or end inside a callback: one begun sees the
        // next message, one ended is not called again.
        for (auto* onSent : std::vector(watches)) {
            if (std::find(watches.begin(), watches.end(), onSent) != watches.end()) (*onSent)(message);
        }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

}  // namespace

SentMessageWatch::SentMessageWatch(std::function<void(const CWPSTRUCT&)> onSent) : onSent_(std::move(onSent)) {
    if (watches.empty()) sentHook = SetWindowsHookExW(WH_CALLWNDPROC, &onSentMessage, nullptr, GetCurrentThreadId());
    watches.push_back(&onSent_);
}

SentMessageWatch::~SentMessageWatch() {
    watches.erase(std::find(watches.begin(), watches.end(), &onSent_));
    if (watches.empty()) UnhookWindowsHookEx(std::exchange(sentHook, nullptr));
}

}  // namespace testing_support
