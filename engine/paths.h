#pragma once
// Path forms and the protected-folder rule.

#include <windows.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/identity.h"

namespace engine {

// "\\?\" form of a full path ("\\?\UNC\" for a network path); a path already
// in that form is returned unchanged. Nothing else is normalised.
std::wstring toLongPath(std::wstring_view path);

// The path without a leading "\\?\", as isProtectedPath expects it.
std::wstring_view withoutLongPrefix(std::wstring_view path) noexcept;

// True when the plain (not long-form) path lies below the Windows folder or a
// Program Files folder. Read afresh on every call; nothing is cached.
bool isProtectedPath(std::wstring_view plainPath);

// The folder holding the item at longPath (long form): the path up to its
// last separator, the root ("\\?\C:\", "\\?\UNC\server\share\") with its
// separator. Empty for a root, or a path without a folder.
std::wstring parentFolderOf(std::wstring_view longPath);

// Where an item or folder lies.
enum class Whereabouts {
    Ordinary,
    Protected,  // is or lies in a protected folder
    Unknown,    // cannot be told
};

// The protected folders of one run, each where it really is: the final path
// of the folder itself (links to it followed), or its textual form when it
// cannot be opened, and its identity. Resolved once per run, because a file
// reached through any alias (another drive letter, a link in a parent
// folder, a mount point, a short name, a network share of this machine) has
// a final path below one of these, or a folder on its way that is one.
struct ProtectedFolders {
    std::vector<std::wstring> realPaths;   // plain form
    std::vector<FileIdentity> identities;  // the folders opened as spelled, links followed
    // What the run learns about the folders on the way to its items, each
    // opened and judged once. Filled while items are checked; a record of
    // the run's, hence mutable: the folders themselves do not change.
    mutable FoldersMet foldersMet;
    mutable std::map<std::wstring, Whereabouts> verdicts;
};
ProtectedFolders resolveProtectedFolders();

// True when finalPath (plain form, as plainFinalPath gives it) lies below
// one of the folders.
bool isInsideProtectedFolder(std::wstring_view finalPath, const ProtectedFolders& folders);

// The folder (long form, as spelled) judged by identity along the whole way:
// Protected when it or any folder above it, each opened as spelled, is a
// protected folder; Unknown when one of them cannot be opened and none is.
Whereabouts folderWhereabouts(const std::wstring& longFolder, const ProtectedFolders& folders);

// Where the item the handle reached lies: Protected when its final path, or
// any folder on the way to it (lastFolder, the folder holding it or for a
// folder the folder itself, and every folder above), is or lies in a
// protected folder. Unknown only when neither the final path can be read
// (finalPathError gets its error) nor the way be walked.
Whereabouts whereaboutsOf(HANDLE item, const std::wstring& lastFolder, const ProtectedFolders& folders,
                          DWORD& finalPathError);

// The final path of whatever the handle reached, in plain form. False with
// the error in GetLastError when it cannot be read: Wine reads none longer
// than MAX_PATH, and a volume without a drive letter or a folder it is
// mounted on has none in this form.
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
