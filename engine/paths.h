#pragma once
// Path forms and the protected-folder rule.

#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

namespace engine {

// "\\?\" form of a full path ("\\?\UNC\" for a network path); a path already
// in that form is returned unchanged. Nothing else is normalised.
std::wstring toLongPath(std::wstring_view path);

// The path without a leading "\\?\", as isProtectedPath expects it.
std::wstring_view withoutLongPrefix(std::wstring_view path) noexcept;

// True when the plain (not long-form) path lies below the Windows folder or a
// Program Files folder. Read afresh on every call; nothing is cached.
bool isProtectedPath(std::wstring_view plainPath);

// The protected folders of one run, each where it really is: the final path
// of the folder itself (links to it followed), or its textual form when it
// cannot be opened. Resolved once per run, because a file reached through any
// alias (another drive letter, a link in a parent folder, a mount point, a
// short name) has a final path below one of these, whatever its spelling.
struct ProtectedFolders {
    std::vector<std::wstring> realPaths;  // plain form
};
ProtectedFolders resolveProtectedFolders();

// True when finalPath (plain form, as plainFinalPath gives it) lies below
// one of the folders.
bool isInsideProtectedFolder(std::wstring_view finalPath, const ProtectedFolders& folders);

// The final path of whatever the handle reached, in plain form. False with
// the error in GetLastError when it cannot be read.
[[nodiscard]] bool finalPathOf(HANDLE item, std::wstring& finalPath);

// "\\?\C:\x" gives "C:\x", "\\?\UNC\s\x" gives "\\s\x"; anything else
// is returned unchanged.
std::wstring plainFinalPath(std::wstring_view finalPath);

// True when path lies below folder (case-insensitive, whole names only). The
// folder itself is not inside itself unless written with a trailing backslash.
bool isInsideFolder(std::wstring_view path, std::wstring folder);

// The variable's value, or empty when it is missing or 260 characters or longer.
std::wstring readEnvironmentVariable(const wchar_t* name);

}  // namespace engine
