#pragma once
// The plugin's progress window as the stand-ins see it from outside: by its
// class and the ids of its controls, known the way a user knows the window,
// by looking at it, not from the plugin's headers.

#include <windows.h>

#include <cwchar>

namespace standin {

inline constexpr wchar_t progressWindowClass[] = L"ShredmoorProgress";
inline constexpr int progressStatusId = 100;
inline constexpr int progressBarId = 101;
inline constexpr int progressRateId = 102;

// Stops the enumeration at the first window of the progress window's class,
// noting it in result (an HWND).
inline BOOL CALLBACK keepProgressWindow(HWND window, LPARAM result) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    if (std::wcscmp(name, progressWindowClass) != 0) return TRUE;
    *reinterpret_cast<HWND*>(result) = window;
    return FALSE;
}

// The progress window that the thread (by default the calling one) shows
// now; null when none is open.
inline HWND progressWindowOf(DWORD thread = GetCurrentThreadId()) {
    HWND found = nullptr;
    EnumThreadWindows(thread, keepProgressWindow, reinterpret_cast<LPARAM>(&found));
    return found;
}

}  // namespace standin
