#pragma once
// What every message box of the plugin shares: its caption and its owner.

#include <windows.h>

#include <string>

namespace common {

// The plugin's own module (the DLL in the host, the executable in tests).
HINSTANCE moduleInstance() noexcept;

// The root owner of the active window, or null when no window is active.
HWND messageOwner() noexcept;

// MessageBoxW with the plugin's caption, owned by messageOwner() at the
// moment of the call. Returns the box's answer (0 when it could not be shown).
int showMessage(const std::wstring& text, UINT type) noexcept;

}  // namespace common
