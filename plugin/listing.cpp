#include "plugin/listing.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "common/text.h"
#include "common/texts.h"
#include "common/ui.h"

namespace plugin {

namespace {

// Both documents carry the time of the plugin file itself: it is when their
// bytes were last changed. Zero when the file cannot be read.
FILETIME moduleFileTime() {
    wchar_t path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(common::moduleInstance(), path, MAX_PATH);
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    if (length == 0 || length >= MAX_PATH ||
        !GetFileAttributesExW(path, GetFileExInfoStandard, &data)) {
        return {};
    }
    return data.ftLastWriteTime;
}

// Clears the whole record (both names included), then sets what both record
// kinds share.
template <typename FindData>
void fillNumbers(const ListingEntry& entry, FindData& record) {
    record = {};
    record.dwFileAttributes = entry.attributes;
    record.nFileSizeHigh = static_cast<DWORD>(entry.size >> 32);
    record.nFileSizeLow = static_cast<DWORD>(entry.size);
    record.ftLastWriteTime = entry.lastWrite;
}

}  // namespace

bool documentBytes(std::uint16_t resourceNumber, const void*& data, DWORD& size) {
    const HMODULE module = common::moduleInstance();
    HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(resourceNumber), RT_RCDATA);
    if (resource == nullptr) return false;
    HGLOBAL loaded = LoadResource(module, resource);
    const void* bytes = loaded != nullptr ? LockResource(loaded) : nullptr;
    if (bytes == nullptr) return false;
    data = bytes;
    size = SizeofResource(module, resource);
    return true;
}

std::optional<ListingEntry> firstEntry(const wchar_t* path) {
    if (path == nullptr || lstrcmpW(path, L"\\") != 0) return std::nullopt;
    ListingEntry entry;
    entry.attributes = FILE_ATTRIBUTE_NORMAL;
    GetSystemTimeAsFileTime(&entry.lastWrite);
    entry.name = common::texts::guideEntryName;
    return entry;
}

std::optional<ListingEntry> nextEntry(ListingCursor& cursor) {
    const ListingCursor row = cursor;
    if (row < 1 || static_cast<std::size_t>(row) > std::size(embeddedDocuments)) return std::nullopt;
    // Advanced before the resource is read, so a broken document ends the
    // listing instead of being offered again and again.
    cursor = row + 1;
    const DocumentEntry& document = embeddedDocuments[row - 1];
    const void* data = nullptr;
    DWORD size = 0;
    if (!documentBytes(document.resourceNumber, data, size)) return std::nullopt;
    ListingEntry entry;
    entry.attributes = FILE_ATTRIBUTE_READONLY;
    entry.size = size;
    entry.lastWrite = moduleFileTime();
    entry.name = document.name;
    return entry;
}

void fillFindData(const ListingEntry& entry, WIN32_FIND_DATAW& record) {
    fillNumbers(entry, record);
    lstrcpynW(record.cFileName, entry.name.c_str(), MAX_PATH);
}

void fillFindData(const ListingEntry& entry, WIN32_FIND_DATAA& record) {
    fillNumbers(entry, record);
    const std::string name = common::toAnsi(entry.name);
    const size_t length = std::min<size_t>(name.size(), MAX_PATH - 1);
    std::memcpy(record.cFileName, name.data(), length);
    record.cFileName[length] = '\0';
}

}  // namespace plugin
