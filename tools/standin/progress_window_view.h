#pragma once
// The plugin's progress window as the stand-ins see it from outside: by its
// class and the id of its status line, known the way a user knows the window,
// by looking at it, not from the plugin's headers.

namespace standin {

inline constexpr wchar_t progressWindowClass[] = L"ShredmoorProgress";
inline constexpr int progressStatusId = 100;

}  // namespace standin
