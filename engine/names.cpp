#include "engine/names.h"

#include <winternl.h>

#include <algorithm>
#include <vector>

#include "common/handle.h"
#include "engine/handles.h"
#include "engine/identity.h"
#include "engine/paths.h"
#include "engine/seam.h"

namespace engine {

namespace {

constexpr NTSTATUS statusNoMoreFiles = static_cast<NTSTATUS>(0x80000006);
constexpr NTSTATUS statusNoSuchFile = static_cast<NTSTATUS>(0xC000000F);
// Characters the listing's mask takes as wildcards: a name holding one is
// never opened, but it must not widen the listing either.
constexpr wchar_t maskWildcards[] = L"*?<>\"";

std::wstring withoutTrailingDotsAndBlanks(const std::wstring& name) {
    const std::size_t kept = name.find_last_not_of(L". ");
    return kept == std::wstring::npos ? std::wstring() : name.substr(0, kept + 1);
}

// True when the text names the entry: its folder is the held one and its
// leaf the name or a short name of it.
bool spellsEntry(const std::wstring& finalPath, const std::wstring& folderFinal, const std::wstring& spelledName,
                 std::wstring& realName) {
    const std::wstring longFinal = toLongPath(finalPath);
    if (!samePath(parentFolderOf(longFinal), toLongPath(folderFinal))) return false;
    realName = leafNameOf(longFinal);
    if (samePath(realName, spelledName)) return true;
    std::wstring shortPath(longFinal.size() + 1, L'\0');
    const DWORD length = GetShortPathNameW(longFinal.c_str(), shortPath.data(), static_cast<DWORD>(shortPath.size()));
    if (length == 0 || length >= shortPath.size()) return false;
    shortPath.resize(length);
    return samePath(leafNameOf(shortPath), spelledName);
}

// The entries of the folder whose names start with prefix, listed through a
// handle of its own opened on the held one (a mask holds for the handle it
// was first given to). False when they cannot be listed.
struct Entry {
    std::wstring name;
    DWORD attributes = 0;
};
bool entriesStartingWith(HANDLE folder, const std::wstring& prefix, std::vector<Entry>& entries) {
    DWORD error = ERROR_SUCCESS;
    const common::UniqueFile listing = openRelative(folder, L"", RelativeOpen::OwnListing, error);
    if (!listing) return false;
    std::wstring maskText = prefix + L"*";
    UNICODE_STRING mask{};
    mask.Buffer = maskText.data();
    mask.Length = static_cast<USHORT>(maskText.size() * sizeof(wchar_t));
    mask.MaximumLength = mask.Length;
    alignas(LARGE_INTEGER) std::uint8_t record[16384];
    for (bool first = true;; first = false) {
        const NTSTATUS status =
            seam::calls.readMatchingEntries(listing.get(), first ? &mask : nullptr, record, sizeof(record));
        if (status == statusNoMoreFiles || status == statusNoSuchFile) return true;
        if (!NT_SUCCESS(status)) return false;
        for (std::size_t at = 0;;) {
            const auto* entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(record + at);
            entries.push_back({std::wstring(entry->FileName, entry->FileNameLength / sizeof(wchar_t)),
                               entry->FileAttributes});
            if (entry->NextEntryOffset == 0) break;
            at += entry->NextEntryOffset;
        }
    }
}

// True when the two paths differ at most by dots and blanks that end their
// components: one folder as Wine spells it two ways. Any other difference is
// another place, whatever its number (two tmpfs mounts number alike).
bool spelledAlike(const std::wstring& a, const std::wstring& b) {
    std::size_t i = 0;
    std::size_t j = 0;
    for (;;) {
        const std::size_t endA = std::min(a.find(L'\\', i), a.size());
        const std::size_t endB = std::min(b.find(L'\\', j), b.size());
        if (!samePath(withoutTrailingDotsAndBlanks(a.substr(i, endA - i)),
                      withoutTrailingDotsAndBlanks(b.substr(j, endB - j)))) {
            return false;
        }
        if (endA == a.size() || endB == b.size()) return endA == a.size() && endB == b.size();
        i = endA + 1;
        j = endB + 1;
    }
}

// True when the folder at longPath is the held folder, by its number.
bool isTheFolder(const std::wstring& longPath, HANDLE folder) {
    const common::UniqueFile named = openFolderAsSpelled(longPath);
    std::uint64_t namedIndex = 0;
    std::uint64_t heldIndex = 0;
    return named && readFileIndex(named.get(), namedIndex) && readFileIndex(folder, heldIndex) &&
           namedIndex == heldIndex;
}

// True when a component of the folder's path (long form, as spelled) ends in
// a dot or a blank: Wine then spells the folder on the way to an item in it
// as it spells its look-alike ("v1." as "v1"), and the text of a final path
// through it cannot tell an entry of it from an entry of the look-alike.
bool spelledLikeALookAlike(const std::wstring& longFolder) {
    const std::wstring_view path = withoutLongPrefix(longFolder);
    for (std::size_t end = 1; end <= path.size(); ++end) {
        if (end != path.size() && path[end] != L'\\') continue;
        if (path[end - 1] == L'.' || path[end - 1] == L' ') return true;
    }
    return false;
}

// True when the object is what the final path names, in a folder that is not
// the held one: a link in the held folder leads to it.
bool livesInAnotherFolder(const std::wstring& longFinal, HANDLE folder, std::uint64_t index) {
    const common::UniqueFile named = openItemItself(longFinal);
    std::uint64_t namedIndex = 0;
    return named && readFileIndex(named.get(), namedIndex) && namedIndex == index &&
           !isTheFolder(parentFolderOf(longFinal), folder);
}

// The entry test itself, by text where it spells the entry, else by the
// folder's listing.
bool reachedEntry(HANDLE folder, const std::wstring& folderFinal, const std::wstring& finalPath,
                  const std::wstring& spelledName, std::uint64_t index, std::wstring& realName) {
    if (spellsEntry(finalPath, folderFinal, spelledName, realName)) return true;
    // Wine spells a folder whose name ends in a blank one way as the last
    // component and another on the way to an item in it: the folder the
    // final path names is then told by its number.
    const std::wstring longFinal = toLongPath(finalPath);
    const std::wstring parent = parentFolderOf(longFinal);
    const std::wstring longFolder = toLongPath(folderFinal);
    if (!samePath(parent, longFolder) && !(spelledAlike(parent, longFolder) && isTheFolder(parent, folder))) {
        return false;
    }
    const std::wstring stem = withoutTrailingDotsAndBlanks(spelledName);
    if (stem == spelledName) {
        if (!samePath(leafNameOf(longFinal), spelledName)) return false;
        realName = spelledName;
        return true;
    }
    // A name the final path cannot spell is decided by the listing. The
    // final path must still spell it as Wine does; a link's final path names
    // its target.
    if (spelledName.find_first_of(maskWildcards) != std::wstring::npos || !samePath(leafNameOf(longFinal), stem)) {
        return false;
    }
    std::vector<Entry> entries;
    if (!entriesStartingWith(folder, stem, entries)) return false;
    // Each entry's number is read as the object's was, through an open of
    // it by name in the folder: the listing's own numbers are not read the
    // same way everywhere (32-bit Wine).
    const Entry* found = nullptr;
    for (const Entry& entry : entries) {
        if (entry.name == L"." || entry.name == L"..") continue;
        DWORD error = ERROR_SUCCESS;
        const common::UniqueFile opened = openRelative(folder, entry.name, RelativeOpen::ItemLook, error);
        std::uint64_t entryIndex = 0;
        if (!opened || !readFileIndex(opened.get(), entryIndex) || entryIndex != index) continue;
        if (found != nullptr) return false;  // two names carry it: one of them is a link, or both are links
        found = &entry;
    }
    if (found == nullptr || !samePath(found->name, spelledName) ||
        (found->attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return false;
    }
    realName = found->name;
    return true;
}

DWORD attributesAt(std::wstring_view path) { return GetFileAttributesW(toLongPath(path).c_str()); }

}  // namespace

bool pathExists(std::wstring_view path) { return attributesAt(path) != INVALID_FILE_ATTRIBUTES; }

bool folderExists(std::wstring_view path) {
    const DWORD attributes = attributesAt(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool isEntryOf(HANDLE folder, const std::wstring& folderSpelled, const std::wstring& folderFinal,
               const std::wstring& finalPath, const std::wstring& spelledName, std::uint64_t index,
               std::wstring& realName) {
    if (!reachedEntry(folder, folderFinal, finalPath, spelledName, index, realName)) return false;
    // The common case pays for nothing more than the text.
    return !spelledLikeALookAlike(folderSpelled) || !livesInAnotherFolder(toLongPath(finalPath), folder, index);
}

}  // namespace engine
