#include "engine/checks.h"

#include <windows.h>

#include <array>
#include <cwctype>
#include <deque>

#include "common/handle.h"
#include "engine/handles.h"
#include "engine/paths.h"
#include "engine/seam.h"

namespace engine {

namespace {

// Both the Windows folder and the variables are read into a buffer of this
// size. A value that needs all of it (or more) is treated as unreadable and
// protects nothing, rather than being compared in a cut-off form that could
// match folders it does not name.
constexpr DWORD folderBufferSize = MAX_PATH;

// How many folders inside the protected folders are looked at for the roots
// of Wine's drives; a prefix holds a few hundred.
constexpr std::size_t driveRootSearchLimit = 20000;

// A length reported by the two "copy into buffer" calls: 0 is failure, and
// folderBufferSize or more means the value did not fit.
std::wstring valueIfItFits(const wchar_t* buffer, DWORD length) {
    if (length == 0 || length >= folderBufferSize) return {};
    return std::wstring(buffer, length);
}

std::wstring windowsFolder() {
    std::array<wchar_t, folderBufferSize> buffer{};
    const UINT length = GetSystemWindowsDirectoryW(buffer.data(), folderBufferSize);
    return valueIfItFits(buffer.data(), length);
}

// The four entries in the rule's order; an unreadable one is empty.
std::array<std::wstring, 4> protectedFolderTexts() {
    return {
        windowsFolder(),
        readEnvironmentVariable(L"ProgramW6432"),
        readEnvironmentVariable(L"ProgramFiles"),
        readEnvironmentVariable(L"ProgramFiles(x86)"),
    };
}

// The folder's own final path; its textual form when it cannot be opened
// (a folder that does not exist here protects nothing by its real location,
// and its spelling still counts).
std::wstring realFolderPath(const std::wstring& folder) {
    // Links followed: when the folder is itself a link, its files really lie
    // where the link leads.
    const common::UniqueFile handle = openFolderAsSpelled(toLongPath(folder));
    std::wstring real;
    if (!handle || !finalPathOf(handle.get(), real)) return folder;
    return real;
}

// Protects the folder at real (its final path) and everything in it, also
// where it is met by identity: read as the walk reads every folder on the
// way to an item (from spelled, links followed), so that the same folder
// reached another way compares equal.
void protectFolder(std::wstring real, const std::wstring& spelled, ProtectedFolders& folders, FoldersMet& met) {
    folders.realPaths.push_back(std::move(real));
    const FolderFacts& facts = folderFacts(toLongPath(spelled), met);
    if (facts.identity.known) folders.identities.push_back(facts.identity);
}

std::vector<std::wstring> mountPathsOf(const wchar_t* volume) {
    std::wstring names(MAX_PATH, L'\0');
    DWORD needed = 0;
    while (!GetVolumePathNamesForVolumeNameW(volume, names.data(), static_cast<DWORD>(names.size()), &needed)) {
        if (GetLastError() != ERROR_MORE_DATA || needed <= names.size()) return {};
        names.resize(needed);
    }
    std::vector<std::wstring> paths;
    for (const wchar_t* name = names.data(); *name != L'\0'; name += paths.back().size() + 1) {
        paths.emplace_back(name);
    }
    return paths;
}

// Windows: a volume mounted on a folder inside a protected folder that also
// has a drive letter (or another mount point) is reached through that other
// root with a final path that names it, not the protected folder.
void protectVolumesMountedInside(ProtectedFolders& folders, FoldersMet& met) {
    const std::vector<std::wstring> folderPaths = folders.realPaths;
    std::array<wchar_t, MAX_PATH> volume{};
    const common::UniqueVolumeFind search(FindFirstVolumeW(volume.data(), static_cast<DWORD>(volume.size())));
    if (!search) return;
    do {
        const std::vector<std::wstring> paths = mountPathsOf(volume.data());
        bool inside = false;
        for (const std::wstring& path : paths) {
            for (const std::wstring& folder : folderPaths) inside = inside || isInsideFolder(path, folder);
        }
        if (!inside) continue;
        // A root that lies inside a protected folder protects everything on it.
        for (const std::wstring& path : paths) protectFolder(path, path, folders, met);
    } while (FindNextVolumeW(search.get(), volume.data(), static_cast<DWORD>(volume.size())));
}

bool runsUnderWine() {
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

// The folders directly in folder, by index, as its listing gives them (no
// open per entry); links are left out: what lies behind one is not inside.
void listSubfolders(const std::wstring& folder, std::vector<std::pair<std::uint64_t, std::wstring>>& found) {
    const std::wstring longFolder = toLongPath(folder);
    const common::UniqueFile handle(seam::calls.openByName(longFolder.c_str(), FILE_LIST_DIRECTORY | SYNCHRONIZE,
                                                           shareAll, nullptr, OPEN_EXISTING,
                                                           FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!handle) return;
    // What was listed before a failure is looked at all the same.
    (void)listFolder(handle.get(), [&](const FILE_ID_BOTH_DIR_INFO& entry, std::wstring_view name) {
        if (name != L"." && name != L".." && (entry.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
            (entry.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
            found.emplace_back(static_cast<std::uint64_t>(entry.FileId.QuadPart), joinPath(folder, name));
        }
        return true;
    });
}

// Every folder inside the protected folders, by index: where a drive's root
// is looked for. A prefix holds a few hundred; the search stops at a bound,
// and lets the host in as it goes.
void readProtectedSubfolders(RunChecks& run) {
    WineDrives& drives = run.wineDrives;
    drives.foldersRead = true;
    std::deque<std::wstring> toVisit;
    for (const std::wstring& folder : run.protectedFolders.realPaths) {
        bool seen = false;
        for (const std::wstring& queued : toVisit) seen = seen || samePath(queued, folder);
        if (!seen) toVisit.push_back(folder);
    }
    std::vector<std::pair<std::uint64_t, std::wstring>> found;
    while (!toVisit.empty() && drives.protectedSubfolders.size() < driveRootSearchLimit) {
        if (run.keepAlive) run.keepAlive();
        found.clear();
        listSubfolders(toVisit.front(), found);
        toVisit.pop_front();
        for (auto& [index, path] : found) {
            toVisit.push_back(path);
            drives.protectedSubfolders.emplace(index, std::move(path));
        }
    }
}

// Wine: a drive's root may be any folder of the host's file system, also one
// inside the Windows folder, and every final path names the innermost drive,
// so that such a drive's files never show the protected folder in theirs.
// The root is looked for by identity among the folders inside the protected
// folders. A drive that holds a protected folder cannot lie inside it.
bool wineDriveRootInside(wchar_t letter, RunChecks& run) {
    WineDrives& drives = run.wineDrives;
    const auto known = drives.rootInside.find(letter);
    if (known != drives.rootInside.end()) return known->second;
    const std::wstring root{letter, L':', L'\\'};
    bool inside = false;
    bool holdsOne = false;
    for (const std::wstring& folder : run.protectedFolders.realPaths) holdsOne = holdsOne || isInsideFolder(folder, root);
    if (!holdsOne) {
        const common::UniqueFile handle = openFolderAsSpelled(toLongPath(root));
        std::uint64_t index = 0;
        if (handle && readFileIndex(handle.get(), index)) {
            if (!drives.foldersRead) readProtectedSubfolders(run);
            const auto [first, last] = drives.protectedSubfolders.equal_range(index);
            if (first != last) {
                // The index alone is cheap; the whole identity tells another
                // volume's folder of the same number apart.
                const FileIdentity rootIdentity = readIdentity(handle.get(), volumeFactsOf(handle.get()));
                for (auto candidate = first; candidate != last && !inside; ++candidate) {
                    const common::UniqueFile folder = openFolderAsSpelled(toLongPath(candidate->second));
                    inside = folder && readIdentity(folder.get(), volumeFactsOf(folder.get())) == rootIdentity;
                }
            }
        }
    }
    drives.rootInside[letter] = inside;
    return inside;
}

ProtectedFolders resolveProtectedFolders(FoldersMet& met) {
    ProtectedFolders folders;
    for (const std::wstring& folder : protectedFolderTexts()) {
        if (folder.empty()) continue;
        std::wstring real = realFolderPath(folder);
        bool known = false;
        for (const std::wstring& path : folders.realPaths) known = known || samePath(path, real);
        // The variables often name one folder twice.
        if (!known) protectFolder(std::move(real), folder, folders, met);
    }
    protectVolumesMountedInside(folders, met);
    return folders;
}

// What the folder itself says, apart from the folders above it.
Whereabouts ownWhereabouts(const std::wstring& longFolder, RunChecks& run) {
    const FolderFacts& facts = folderFacts(longFolder, run.foldersMet);
    if (!facts.opened || !facts.identity.known) return Whereabouts::Unknown;
    for (const FileIdentity& identity : run.protectedFolders.identities) {
        if (facts.identity == identity) return Whereabouts::Protected;
    }
    return Whereabouts::Ordinary;
}

// A protected folder anywhere on the way decides; else a folder that could
// not be told leaves the whole way untold.
Whereabouts combined(Whereabouts above, Whereabouts own) {
    if (above == Whereabouts::Protected || own == Whereabouts::Protected) return Whereabouts::Protected;
    if (above == Whereabouts::Unknown || own == Whereabouts::Unknown) return Whereabouts::Unknown;
    return Whereabouts::Ordinary;
}

}  // namespace

std::wstring readEnvironmentVariable(const wchar_t* name) {
    std::array<wchar_t, folderBufferSize> buffer{};
    const DWORD length = GetEnvironmentVariableW(name, buffer.data(), folderBufferSize);
    return valueIfItFits(buffer.data(), length);
}

bool isProtectedPath(std::wstring_view plainPath) {
    // Read afresh every time so a changed environment counts at once.
    for (const std::wstring& folder : protectedFolderTexts()) {
        if (isInsideFolder(plainPath, folder)) return true;
    }
    return false;
}

RunChecks startRunChecks() {
    RunChecks run;
    run.protectedFolders = resolveProtectedFolders(run.foldersMet);
    run.wineDrives.underWine = runsUnderWine();
    return run;
}

bool isInsideProtectedFolder(std::wstring_view finalPath, const ProtectedFolders& folders) {
    for (const std::wstring& folder : folders.realPaths) {
        if (isInsideFolder(finalPath, folder)) return true;
    }
    return false;
}

Whereabouts folderWhereabouts(const std::wstring& longFolder, RunChecks& run) {
    if (const auto judged = run.verdicts.find(longFolder); judged != run.verdicts.end()) return judged->second;
    // The folders from this one up to the first one judged before (or the
    // root), judged from the top down: each verdict holds for everything
    // below, so a tree costs one open per folder. A loop rather than
    // recursion: a path of 32,000 characters may pass 16,000 folders.
    std::vector<std::wstring> way{longFolder};
    Whereabouts above = Whereabouts::Ordinary;
    for (;;) {
        std::wstring parent = parentFolderOf(way.back());
        if (parent.empty()) break;
        if (const auto judged = run.verdicts.find(parent); judged != run.verdicts.end()) {
            above = judged->second;
            break;
        }
        way.push_back(std::move(parent));
    }
    for (auto folder = way.rbegin(); folder != way.rend(); ++folder) {
        above = combined(above, ownWhereabouts(*folder, run));
        run.verdicts[*folder] = above;
    }
    return above;
}

Whereabouts whereaboutsOf(std::wstring_view finalPath, const std::wstring& lastFolder, RunChecks& run) {
    if (!finalPath.empty() && isInsideProtectedFolder(finalPath, run.protectedFolders)) return Whereabouts::Protected;
    const bool onDrive = finalPath.size() >= 3 && finalPath[1] == L':' && finalPath[2] == L'\\';
    if (onDrive && run.wineDrives.underWine && wineDriveRootInside(static_cast<wchar_t>(towupper(finalPath[0])), run)) {
        return Whereabouts::Protected;
    }
    // Also where the final path was read: a drive letter or a mount point
    // rooted inside a protected folder that the run does not know gives a
    // final path outside it.
    const Whereabouts way = lastFolder.empty() ? Whereabouts::Unknown : folderWhereabouts(lastFolder, run);
    if (way == Whereabouts::Protected) return Whereabouts::Protected;
    if (finalPath.empty() && way == Whereabouts::Unknown) return Whereabouts::Unknown;
    return Whereabouts::Ordinary;
}

bool isWhatWasChosen(const FileIdentity& found, const FileIdentity& captured) noexcept {
    if (captured.nothingThere) return false;
    return !captured.known || found == captured;
}

}  // namespace engine
