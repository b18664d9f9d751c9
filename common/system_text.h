#pragma once
// The system's own words for its error codes, as the user reads them.

#include <windows.h>

#include <string>

namespace common {

// The system's one-line text for an error code, or "unknown error".
std::wstring systemErrorText(DWORD code);

// The text as a part of a longer sentence: without its final full stop.
std::wstring withoutFinalStop(std::wstring text);

}  // namespace common
