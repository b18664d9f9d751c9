#pragma once
// The panel's only folder, its root "\": the guide entry followed by the
// documents carried inside the plugin.

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>

#include "resources/resource_numbers.h"

namespace plugin {

struct DocumentEntry {
    const wchar_t* name;           // as shown in the panel
    std::uint16_t resourceNumber;  // RCDATA resource holding its bytes
};

// Listing order.
inline constexpr DocumentEntry embeddedDocuments[] = {
    {L"Readme.txt", SHREDMOOR_GUIDE_RESOURCE},
    {L"Readme_ru.txt", SHREDMOOR_GUIDE_RU_RESOURCE},
};

// One entry of the listing, before it is written into a host record.
struct ListingEntry {
    DWORD attributes = 0;
    std::uint64_t size = 0;
    FILETIME lastWrite = {};
    std::wstring name;
};

// The state behind a listing handle: the row (1-based) of the next document;
// one past the last document once the listing is over. The handle is its address.
using ListingCursor = std::int32_t;

// The guide entry, stamped with the current time, for a path that is exactly
// "\"; nothing for any other path, which lists as an empty folder.
std::optional<ListingEntry> firstEntry(const wchar_t* path);

// The next document, advancing the cursor first; nothing at the end of the
// listing or when the document's resource cannot be read.
std::optional<ListingEntry> nextEntry(ListingCursor& cursor);

// Whole-record writers: everything not listed in the entry is zero, the
// short name included. The ANSI name is cut to 259 bytes.
void fillFindData(const ListingEntry& entry, WIN32_FIND_DATAW& record);
void fillFindData(const ListingEntry& entry, WIN32_FIND_DATAA& record);

// The bytes of an embedded document inside the plugin's module; false when
// the resource is missing or cannot be locked. The bytes live as long as the
// module stays loaded.
[[nodiscard]] bool documentBytes(std::uint16_t resourceNumber, const void*& data, DWORD& size);

}  // namespace plugin
