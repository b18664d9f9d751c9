#pragma once
// Opening the items the engine looks at and changes, and what a handle tells
// of where its object lies. Every open here asks only for what its user
// needs; an item is opened by name once, and whatever follows goes through
// that handle or through opens relative to it.

#include <windows.h>

#include <functional>
#include <string>
#include <string_view>

#include "common/handle.h"

namespace engine {

inline constexpr DWORD shareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Opens the item itself (a file or a folder), never what a link in its last
// component leads to, with no data access and full sharing: it changes
// nothing, recalls nothing and no other opener is refused meanwhile. Empty
// with the error in GetLastError when it cannot be opened.
common::UniqueFile openItemItself(const std::wstring& longPath);

// Opens a folder as spelled, links in it followed, the same way: what its
// files really lie in.
common::UniqueFile openFolderAsSpelled(const std::wstring& longPath);

// What an open relative to a held handle is for; each asks only for the
// access and sharing its user needs.
enum class RelativeOpen {
    // An item in its held folder, itself (not what a link leads to), a
    // folder as well as a file: attributes only, full sharing.
    ItemLook,
    // The same for a folder that is listed too.
    FolderLook,
    // The held folder itself again (an empty name), for a listing of its own:
    // a name mask holds for the handle it was first given to.
    OwnListing,
    // A named stream of the held file, for overwriting: writing, no sharing.
    StreamWriting,
};

// Opens name (one component, or a named stream ":name:$DATA") relative to
// the held folder or file root, for purpose, so that it is looked up in the
// very object held and not through a path that another program may have
// changed since. Empty with error set (a Win32 error; status, when given,
// gets the native one) when it cannot be opened.
common::UniqueFile openRelative(HANDLE root, std::wstring_view name, RelativeOpen purpose, DWORD& error,
                                NTSTATUS* status = nullptr);

// The final path of whatever the handle reached, in plain form. False with
// the error in GetLastError when it cannot be read: Wine reads none longer
// than MAX_PATH, and a volume without a drive letter or a folder it is
// mounted on has none in this form.
[[nodiscard]] bool finalPathOf(HANDLE item, std::wstring& finalPath);

// Lists the folder held by the handle (opened with FILE_LIST_DIRECTORY) from
// its start, through the handle: onEntry gets each entry ("." and ".."
// included) and its name, and ends the listing early by answering false.
// False with the error in GetLastError when the listing failed before its
// end.
[[nodiscard]] bool listFolder(HANDLE folder,
                              const std::function<bool(const FILE_ID_BOTH_DIR_INFO&, std::wstring_view)>& onEntry);

// The Win32 error for a status of the native calls.
DWORD errorOfStatus(NTSTATUS status) noexcept;

}  // namespace engine
