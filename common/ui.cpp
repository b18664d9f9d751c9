#include "common/ui.h"

#include "common/texts.h"

namespace common {

HINSTANCE moduleInstance() noexcept {
    HMODULE module = nullptr;
    // The address of this function lies in whichever module linked it in.
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                           GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&moduleInstance), &module);
    return module;
}

HWND messageOwner() noexcept {
    HWND active = GetActiveWindow();
    return active != nullptr ? GetAncestor(active, GA_ROOTOWNER) : nullptr;
}

int showMessage(const std::wstring& text, UINT type) noexcept {
    return MessageBoxW(messageOwner(), text.c_str(), texts::messageCaption, type);
}

}  // namespace common
