#pragma once
// The two conversions between the system ANSI code page and UTF-16. Every
// ANSI export and every ANSI record goes through these, nothing else converts.

#include <string>
#include <string_view>

namespace common {

// Zero-terminated ANSI text to UTF-16. An absent text, an empty one, or one
// that does not convert gives the empty string.
std::wstring toWide(const char* text);

// UTF-16 to the system ANSI code page, without a default character. An empty
// text, or one that does not convert, gives the empty string.
std::string toAnsi(std::wstring_view text);

}  // namespace common
