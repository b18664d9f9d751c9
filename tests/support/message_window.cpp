#include "tests/support/message_window.h"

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

}  // namespace testing_support
