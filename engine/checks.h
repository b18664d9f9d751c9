#pragma once
// Whether an object may be erased: where it really lies (the Windows and
// Program Files folders are never touched, whatever name reaches them), and
// whether it is what was chosen. One run's knowledge of both is kept in
// RunChecks, passed explicitly to every check of the run.

#include <windows.h>

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/identity.h"

namespace engine {

// True when the plain (not long-form) path lies below the Windows folder or a
// Program Files folder, by its text alone. Read afresh on every call; nothing
// is cached.
bool isProtectedPath(std::wstring_view plainPath);

// The variable's value, or empty when it is missing or 260 characters or longer.
std::wstring readEnvironmentVariable(const wchar_t* name);

// Where an item or folder lies.
enum class Whereabouts {
    Ordinary,
    Protected,  // is or lies in a protected folder
    Unknown,    // cannot be told
};

// The protected folders of one run, each where it really is: the final path
// of the folder itself (links to it followed), or its textual form when it
// cannot be opened, and its identity; and the roots of the volumes mounted
// on a folder inside one of them that can also be reached another way (a
// drive letter): a file on them is inside the protected folder, although its
// final path names the other root. Resolved once per run, because a file reached through any alias
// (another drive letter, a link in a parent folder, a mount point, a short
// name, a network share of this machine) has a final path below one of
// these, or a folder on its way that is one.
struct ProtectedFolders {
    std::vector<std::wstring> realPaths;   // plain form
    std::vector<FileIdentity> identities;  // the folders opened as spelled, links followed
};

// Under Wine, whether each drive's root lies inside a protected folder, by
// drive letter, learnt when a final path first names the drive; and the
// folders inside the protected folders by index, read once when the first
// drive needs them.
struct WineDrives {
    bool underWine = false;
    std::map<wchar_t, bool> rootInside;
    bool foldersRead = false;
    std::multimap<std::uint64_t, std::wstring> protectedSubfolders;
};

// One run's knowledge of where things lie: the protected folders, resolved
// when the run starts, and what it learns about the folders on the way to its
// items, each opened and judged once.
struct RunChecks {
    ProtectedFolders protectedFolders;
    FoldersMet foldersMet;
    std::map<std::wstring, Whereabouts> verdicts;  // by long folder path as spelled
    WineDrives wineDrives;
    // Called now and then through checks that read many folders at once, so
    // that whoever waits for the run is served meanwhile; may be empty.
    std::function<void()> keepAlive;
};

// A run's checks, with the protected folders resolved.
RunChecks startRunChecks();

// True when finalPath (plain form, as finalPathOf gives it) lies below one of
// the folders.
bool isInsideProtectedFolder(std::wstring_view finalPath, const ProtectedFolders& folders);

// The folder (long form, as spelled) judged by identity along the whole way:
// Protected when it or any folder above it, each opened as spelled, is a
// protected folder; Unknown when one of them cannot be opened and none is.
Whereabouts folderWhereabouts(const std::wstring& longFolder, RunChecks& run);

// Where the object lies: Protected when its final path (plain form; empty
// when it could not be read), or any folder on the way to it (lastFolder,
// long form as spelled: the folder holding it, or for a folder the folder
// itself, and every folder above), is or lies in a protected folder. Unknown
// only when neither the final path was read nor the way could be walked.
Whereabouts whereaboutsOf(std::wstring_view finalPath, const std::wstring& lastFolder, RunChecks& run);

// True when found is what was chosen: nothing was there when it was handed
// over means nothing there now was chosen; an identity read then must be the
// one read now; without either, the engine was called on its own.
bool isWhatWasChosen(const FileIdentity& found, const FileIdentity& captured) noexcept;

}  // namespace engine
