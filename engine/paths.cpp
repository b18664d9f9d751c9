#include "engine/paths.h"

#include <windows.h>

#include <array>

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
    const std::wstring folders[] = {
        windowsFolder(),
        readEnvironmentVariable(L"ProgramW6432"),
        readEnvironmentVariable(L"ProgramFiles"),
        readEnvironmentVariable(L"ProgramFiles(x86)"),
    };
    for (const std::wstring& folder : folders) {
        if (isInsideFolder(plainPath, folder)) return true;
    }
    return false;
}

}  // namespace engine
