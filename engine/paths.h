#pragma once
// Path text: the long form the file system takes beyond 260 characters, and
// the pieces of a path. Nothing here touches the file system.

#include <string>
#include <string_view>

#include "common/names.h"

namespace engine {

// Paths are compared as the file system compares names, in one place.
using common::samePath;

// "\\?\" form of a full path ("\\?\UNC\" for a network path); a path already
// in that form is returned unchanged. Nothing else is normalised.
std::wstring toLongPath(std::wstring_view path);

// The path without a leading "\\?\", as the textual protected-folder rule
// expects it.
std::wstring_view withoutLongPrefix(std::wstring_view path) noexcept;

// The folder holding the item at longPath (long form): the path up to its
// last separator, the root ("\\?\C:\", "\\?\UNC\server\share\") with its
// separator. Empty for a root, or a path without a folder.
std::wstring parentFolderOf(std::wstring_view longPath);

// The item's own name: what follows its folder (parentFolderOf), without
// separators at the end. Empty for a root, or a path without one: exactly
// where parentFolderOf is empty.
std::wstring leafNameOf(std::wstring_view longPath);

// folder followed by name, with one separator between them.
std::wstring joinPath(std::wstring_view folder, std::wstring_view name);

// "\\?\C:\x" gives "C:\x", "\\?\UNC\s\x" gives "\\s\x"; anything else
// is returned unchanged.
std::wstring plainFinalPath(std::wstring_view finalPath);

// True when path lies below folder (case-insensitive, whole names only). The
// folder itself is not inside itself unless written with a trailing backslash.
bool isInsideFolder(std::wstring_view path, std::wstring folder);

}  // namespace engine
