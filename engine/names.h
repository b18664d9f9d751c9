#pragma once
// Names on the disk: whether a path leads to anything, and whether a name
// opened in a held folder reached an entry of that folder or something a
// link in that folder leads to. The latter is decided by the names' text
// (common/names) where the system's final path spells them as they are, and
// by the folder's own listing where it does not.

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace engine {

// True when the path (plain or long form) leads to anything, file, folder or
// link, whose attributes can be read. Asked in the long form, so that a name
// ending in a dot or a blank is not taken for its look-alike.
bool pathExists(std::wstring_view path);

// True when the path (plain or long form) leads to a folder, or to a link
// that is marked as one.
bool folderExists(std::wstring_view path);

// True when the object reached by spelledName in the held folder (its handle
// folder, its final path folderFinal, plain form) is an entry of that folder
// and not what a link there leads to. finalPath (plain form) and index are
// the object's, read on the handle that reached it. realName gets the name
// the entry really has: the long name of a short (8.3) one.
//
// Its final path decides when it spells the folder's final path and the name
// (or a short name of it). Wine spells no name ending in a dot or a blank
// that way: it drops them from the last component. Such a name is decided by
// the folder's listing, read through its handle: the entry of that exact
// name must be listed, be no link, and be the only entry whose name starts
// alike to reach the object (each opened by name in the folder); Wine opens
// a unix link as its target, so a link to a look-alike ("notes." leading to
// "notes") reaches what its target reaches.
//
// Wine spells a folder whose name ends in a dot on the way to an item in it
// as it spells its look-alike ("v1.\f" as "v1\f"): below such a folder
// (folderSpelled, long form, as spelled) an object that the final path's
// text reaches in another folder is what a link in the held folder leads to.
bool isEntryOf(HANDLE folder, const std::wstring& folderSpelled, const std::wstring& folderFinal,
               const std::wstring& finalPath, const std::wstring& spelledName, std::uint64_t index,
               std::wstring& realName);

}  // namespace engine
