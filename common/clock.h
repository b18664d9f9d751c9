#pragma once
// The clock of every timing in the plugin, in milliseconds.

#include <windows.h>

namespace common {

// The performance counter, fine enough to time a flush of a few milliseconds
// (GetTickCount64 moves in steps of about 16 ms on Windows).
ULONGLONG WINAPI preciseTickCount();

}  // namespace common
