#pragma once
// Path forms and the protected-folder rule.

#include <string>
#include <string_view>

namespace engine {

// "\\?\" form of a full path ("\\?\UNC\" for a network path); a path already
// in that form is returned unchanged. Nothing else is normalised.
std::wstring toLongPath(std::wstring_view path);

// The path without a leading "\\?\", as isProtectedPath expects it.
std::wstring_view withoutLongPrefix(std::wstring_view path) noexcept;

// True when the plain (not long-form) path lies below the Windows folder or a
// Program Files folder. Read afresh on every call; nothing is cached.
bool isProtectedPath(std::wstring_view plainPath);

// True when path lies below folder (case-insensitive, whole names only). The
// folder itself is not inside itself unless written with a trailing backslash.
bool isInsideFolder(std::wstring_view path, std::wstring folder);

// The variable's value, or empty when it is missing or 260 characters or longer.
std::wstring readEnvironmentVariable(const wchar_t* name);

}  // namespace engine
