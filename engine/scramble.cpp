#include "engine/scramble.h"

#include <windows.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/overwrite.h"
#include "engine/seam.h"

namespace engine {

namespace {

constexpr std::wstring_view nameAlphabet = L"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

// Three names in turn, so that the directory entry finally removed carries
// none of the item's own name.
constexpr int renameCount = 3;

// A random name of the length that the file system does not take for name
// (it compares names without regard to case): renaming an item to its own
// name changes nothing on the disk, so a one-letter name would otherwise
// keep its entry one time in 36. The name is still drawn at random; only a
// draw equal to name has its first character moved on by one.
std::wstring randomNameOtherThan(std::size_t length, std::wstring_view name) {
    std::wstring drawn = randomName(length);
    if (CompareStringOrdinal(drawn.data(), static_cast<int>(drawn.size()), name.data(), static_cast<int>(name.size()),
                             TRUE) == CSTR_EQUAL) {
        drawn[0] = nameAlphabet[(nameAlphabet.find(drawn[0]) + 1) % nameAlphabet.size()];
    }
    return drawn;
}

}  // namespace

std::wstring randomName(std::size_t length) {
    const std::size_t count = length == 0 ? 1 : length;
    std::vector<std::uint8_t> bytes(count, 0);
    // The status is not examined: the name only has to hide the old one, and
    // a failed source leaves zero bytes, which still give a valid name ("A"s).
    // The file's contents were destroyed before any name is drawn.
    (void)seam::calls.randomSource(nullptr, bytes.data(), static_cast<ULONG>(count),
                                   BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    std::wstring name;
    name.reserve(count);
    for (std::uint8_t b : bytes) name.push_back(nameAlphabet[b % nameAlphabet.size()]);
    return name;
}

bool scrambleRenameAndDelete(std::wstring longPath, bool isFolder, std::wstring& reason) {
    // Fixed once from the path passed in: every new name lies in the item's
    // own folder and is as long as its whole last component.
    const std::size_t lastSeparator = longPath.rfind(L'\\');
    const std::wstring folderPart =
        lastSeparator == std::wstring::npos ? std::wstring() : longPath.substr(0, lastSeparator + 1);
    const std::size_t nameLength = longPath.size() - folderPart.size();

    for (int i = 0; i < renameCount; ++i) {
        std::wstring newPath =
            folderPart + randomNameOtherThan(nameLength, std::wstring_view(longPath).substr(folderPart.size()));
        // Flags 0: an existing item under the new name is never replaced. A
        // failed rename is not worth reporting; the next try draws afresh.
        if (seam::calls.moveFile(longPath.c_str(), newPath.c_str(), 0)) longPath = std::move(newPath);
    }

    const BOOL removed =
        isFolder ? RemoveDirectoryW(longPath.c_str()) : seam::calls.deleteFile(longPath.c_str());
    if (removed) return true;
    const DWORD code = GetLastError();
    reason = L"cannot delete: " + systemErrorText(code);
    return false;
}

}  // namespace engine
