#include "engine/paths.h"

#include <windows.h>

#include <array>

#include "common/handle.h"

namespace engine {

namespace {

constexpr std::wstring_view longPrefix = L"\\\\?\\";
constexpr std::wstring_view longUncPrefix = L"\\\\?\\UNC\\";

// Both the Windows folder and the variables are read into a buffer of this
// size. A value that needs all of it (or more) is treated as unreadable and
// protects nothing, rather than being compared in a cut-off form that could
// match folders it does not name.
constexpr DWORD folderBufferSize = MAX_PATH;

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

// Length of the root of a long-form path, its separator included ("\\?\C:\",
// "\\?\UNC\server\share\"); 0 when the path has none.
std::size_t rootLength(std::wstring_view longPath) {
    if (!longPath.starts_with(longPrefix)) return 0;
    std::size_t at = longPrefix.size();
    const int components = longPath.substr(at).starts_with(L"UNC\\") ? 3 : 1;
    for (int i = 0; i < components; ++i) {
        const std::size_t separator = longPath.find(L'\\', at);
        if (separator == std::wstring_view::npos) return 0;
        at = separator + 1;
    }
    return at;
}

// What the folder itself says, apart from the folders above it.
Whereabouts ownWhereabouts(const std::wstring& longFolder, const ProtectedFolders& folders) {
    const FolderFacts& facts = folderFacts(longFolder, folders.foldersMet);
    if (!facts.opened || !facts.identity.known) return Whereabouts::Unknown;
    for (const FileIdentity& identity : folders.identities) {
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

std::wstring toLongPath(std::wstring_view path) {
    if (path.starts_with(longPrefix)) return std::wstring(path);
    if (path.starts_with(L"\\\\")) {
        std::wstring result(longUncPrefix);
        result.append(path.substr(2));
        return result;
    }
    std::wstring result(longPrefix);
    result.append(path);
    return result;
}

std::wstring_view withoutLongPrefix(std::wstring_view path) noexcept {
    return path.starts_with(longPrefix) ? path.substr(longPrefix.size()) : path;
}

std::wstring readEnvironmentVariable(const wchar_t* name) {
    std::array<wchar_t, folderBufferSize> buffer{};
    const DWORD length = GetEnvironmentVariableW(name, buffer.data(), folderBufferSize);
    return valueIfItFits(buffer.data(), length);
}

bool isInsideFolder(std::wstring_view path, std::wstring folder) {
    if (folder.empty()) return false;
    // With the separator appended only whole folder names match:
    // C:\WindowsApps\x is not below C:\Windows.
    if (folder.back() != L'\\') folder.push_back(L'\\');
    if (path.size() < folder.size()) return false;
    return CompareStringOrdinal(path.data(), static_cast<int>(folder.size()), folder.data(),
                                static_cast<int>(folder.size()), TRUE) == CSTR_EQUAL;
}

bool isProtectedPath(std::wstring_view plainPath) {
    // Read afresh every time so a changed environment counts at once.
    for (const std::wstring& folder : protectedFolderTexts()) {
        if (isInsideFolder(plainPath, folder)) return true;
    }
    return false;
}

std::wstring parentFolderOf(std::wstring_view longPath) {
    const std::size_t root = rootLength(longPath);
    if (root == 0) return {};
    // Separators at the end name no further item: "\\?\C:\a\" is the folder a.
    std::size_t end = longPath.size();
    while (end > root && longPath[end - 1] == L'\\') --end;
    if (end <= root) return {};
    const std::size_t separator = longPath.rfind(L'\\', end - 1);
    return std::wstring(longPath.substr(0, separator < root ? root : separator));
}

ProtectedFolders resolveProtectedFolders() {
    ProtectedFolders folders;
    for (const std::wstring& folder : protectedFolderTexts()) {
        if (folder.empty()) continue;
        folders.realPaths.push_back(realFolderPath(folder));
        // Read as the walk reads every folder on the way to an item, so that
        // the same folder reached another way compares equal.
        const FolderFacts& facts = folderFacts(toLongPath(folder), folders.foldersMet);
        if (facts.identity.known) folders.identities.push_back(facts.identity);
    }
    return folders;
}

Whereabouts folderWhereabouts(const std::wstring& longFolder, const ProtectedFolders& folders) {
    if (const auto judged = folders.verdicts.find(longFolder); judged != folders.verdicts.end()) {
        return judged->second;
    }
    // The folders from this one up to the first one judged before (or the
    // root), judged from the top down: each verdict holds for everything
    // below, so a tree costs one open per folder. A loop rather than
    // recursion: a path of 32,000 characters may pass 16,000 folders.
    std::vector<std::wstring> way{longFolder};
    Whereabouts above = Whereabouts::Ordinary;
    for (;;) {
        std::wstring parent = parentFolderOf(way.back());
        if (parent.empty()) break;
        if (const auto judged = folders.verdicts.find(parent); judged != folders.verdicts.end()) {
            above = judged->second;
            break;
        }
        way.push_back(std::move(parent));
    }
    for (auto folder = way.rbegin(); folder != way.rend(); ++folder) {
        above = combined(above, ownWhereabouts(*folder, folders));
        folders.verdicts[*folder] = above;
    }
    return above;
}

Whereabouts whereaboutsOf(HANDLE item, const std::wstring& lastFolder, const ProtectedFolders& folders,
                          DWORD& finalPathError) {
    std::wstring realPath;
    const bool finalPathRead = finalPathOf(item, realPath);
    finalPathError = finalPathRead ? ERROR_SUCCESS : GetLastError();
    if (finalPathRead && isInsideProtectedFolder(realPath, folders)) return Whereabouts::Protected;
    // Also where the final path was read: a drive letter or a mount point
    // rooted inside a protected folder gives a final path outside it.
    const Whereabouts way = lastFolder.empty() ? Whereabouts::Unknown : folderWhereabouts(lastFolder, folders);
    if (way == Whereabouts::Protected) return Whereabouts::Protected;
    if (!finalPathRead && way == Whereabouts::Unknown) return Whereabouts::Unknown;
    return Whereabouts::Ordinary;
}

bool isInsideProtectedFolder(std::wstring_view finalPath, const ProtectedFolders& folders) {
    for (const std::wstring& folder : folders.realPaths) {
        if (isInsideFolder(finalPath, folder)) return true;
    }
    return false;
}

bool finalPathOf(HANDLE item, std::wstring& finalPath) {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        // Normalised names and a drive letter (or a network path): the form
        // the protected folders are compared in. Long names, not 8.3 ones.
        const DWORD length = GetFinalPathNameByHandleW(item, buffer.data(), static_cast<DWORD>(buffer.size()),
                                                       FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length == 0) return false;
        // Too small: the answer is the size needed, terminator included.
        if (length >= buffer.size()) {
            buffer.resize(length);
            continue;
        }
        buffer.resize(length);
        finalPath = plainFinalPath(buffer);
        return true;
    }
}

std::wstring plainFinalPath(std::wstring_view finalPath) {
    if (finalPath.starts_with(longUncPrefix)) return L"\\\\" + std::wstring(finalPath.substr(longUncPrefix.size()));
    return std::wstring(withoutLongPrefix(finalPath));
}

}  // namespace engine
