#pragma once
// Why an item is refused or stays, as the user reads it: shared by the checks
// that make a held item and the held item's own steps.

namespace engine {

inline constexpr wchar_t protectedReason[] = L"Windows and Program Files folders are protected";
inline constexpr wchar_t onlineOnlyReason[] = L"file is stored online only; not wiped";
inline constexpr wchar_t hardLinksReason[] = L"file has other hard links; not wiped";
inline constexpr wchar_t inUseReason[] = L"file is in use by another program";
inline constexpr wchar_t unknownPlaceReason[] = L"cannot tell where the file really is: ";
inline constexpr wchar_t folderReason[] = L"is a folder";
// Under Wine a rename through a handle goes by the name the item had when it
// was opened, and a folder on the way may have been replaced since; the
// renames stop rather than rename whatever that name leads to now.
inline constexpr wchar_t folderChangedText[] = L"its folder was changed by another program during the erase";
inline constexpr wchar_t removalPendingText[] = L"another program still holds it";

}  // namespace engine
