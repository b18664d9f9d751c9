#include "engine/paths.h"

#include <algorithm>
#include <optional>

namespace engine {

namespace {

constexpr std::wstring_view longPrefix = L"\\\\?\\";
constexpr std::wstring_view longUncPrefix = L"\\\\?\\UNC\\";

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

// Where the item's own name lies in a long-form path: from start to end
// (separators at the end name no further item: "\\?\C:\a\" is the folder
// a); none for a root or a path without one.
struct OwnName {
    std::size_t root = 0;
    std::size_t start = 0;
    std::size_t end = 0;
};

std::optional<OwnName> ownNameOf(std::wstring_view longPath) {
    const std::size_t root = rootLength(longPath);
    if (root == 0) return std::nullopt;
    std::size_t end = longPath.size();
    while (end > root && longPath[end - 1] == L'\\') --end;
    if (end <= root) return std::nullopt;
    // The root ends with a separator, so one is found at root - 1 or later.
    return OwnName{root, longPath.rfind(L'\\', end - 1) + 1, end};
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

std::wstring parentFolderOf(std::wstring_view longPath) {
    const std::optional<OwnName> name = ownNameOf(longPath);
    if (!name) return {};
    // A folder at the root keeps the root's separator: "\\?\C:\".
    return std::wstring(longPath.substr(0, std::max(name->root, name->start - 1)));
}

std::wstring leafNameOf(std::wstring_view longPath) {
    const std::optional<OwnName> name = ownNameOf(longPath);
    if (!name) return {};
    return std::wstring(longPath.substr(name->start, name->end - name->start));
}

std::wstring joinPath(std::wstring_view folder, std::wstring_view name) {
    std::wstring path(folder);
    if (path.empty() || path.back() != L'\\') path.push_back(L'\\');
    path.append(name);
    return path;
}

std::wstring plainFinalPath(std::wstring_view finalPath) {
    if (finalPath.starts_with(longUncPrefix)) return L"\\\\" + std::wstring(finalPath.substr(longUncPrefix.size()));
    return std::wstring(withoutLongPrefix(finalPath));
}

bool isInsideFolder(std::wstring_view path, std::wstring folder) {
    if (folder.empty()) return false;
    // With the separator appended only whole folder names match:
    // C:\WindowsApps\x is not below C:\Windows.
    if (folder.back() != L'\\') folder.push_back(L'\\');
    if (path.size() < folder.size()) return false;
    return samePath(path.substr(0, folder.size()), folder);
}

}  // namespace engine
