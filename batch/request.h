#pragma once
// What a run erases (EraseRequest) and what it counted (WipeTally), and the
// operations that shape a request before and around its run.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/identity.h"
#include "engine/wipe_file.h"

namespace batch {

struct MovedItem {
    std::wstring localPath;  // as received, plain form
    std::wstring panelName;  // "\dir\file" in the panel's namespace; may be empty
    engine::FileIdentity identity = {};  // of the file when it was handed over
    // Of the folder holding its name then (opened as spelled): two items
    // name the same directory entry when this and the name match, and the
    // same file under two names (hard links) when only identity does.
    engine::FileIdentity folderIdentity = {};
};

// Where a request came from, which decides how a run that finds every file
// gone tells it: after a Move the host deleted the originals itself; a
// selection's files went some other way that the plugin cannot tell.
enum class RequestOrigin { Move, Selection };

struct EraseRequest {
    RequestOrigin origin = RequestOrigin::Move;
    bool captureOpen = false;
    bool copyNoticeShown = false;
    std::vector<MovedItem> items;       // arrival order, never de-duplicated
    std::vector<std::wstring> folders;  // panel paths with one leading backslash
    std::wstring baseFolder;            // local root of the panel; ends with '\'; may be empty
    // The identity of each entry of folders, by position, as it was when
    // handed over (addMovedFolder) or listed (expandFolder). Shorter than
    // folders while the base folder is not known yet, or never read (a
    // request built by hand): the run then checks no identity past its end.
    std::vector<engine::FileIdentity> folderIdentities;
    // What capturing met, so that each folder is opened once.
    engine::FoldersMet foldersMet;
};

// The item for a file handed over now, with the identity of the file its
// path reaches at this moment, so that the run erases that file or nothing.
// met: the folders the request being built has met so far.
MovedItem capturedItem(const std::wstring& localPath, const std::wstring& panelName, engine::FoldersMet& met);

// The local folder that corresponds to the panel root: the request's own,
// or else the one the first item gives (deriveBaseFolder); empty when
// neither gives one. The run removes no folder without it.
std::wstring baseFolderOf(const EraseRequest& request);

// Reads the identity of each folder of the request not read yet, in order,
// where the base folder puts it, so that the run removes those folders or
// nothing. Without a base folder nothing is read. One open per folder; it
// pumps no messages, since it runs inside the host's own calls.
void captureFolderIdentities(EraseRequest& request);

// A file handed over by a Move: appended as a captured item. The first such
// file gives the base folder, and the folders handed over before it have
// their identities read then. When it throws (memory ran out) the request is
// as it was.
void addMovedFile(EraseRequest& request, const std::wstring& localPath, const std::wstring& panelName);

// A folder handed over by a Move ("\dir\sub" in the panel): appended, and
// its identity read at once when the base folder is known (when the first
// file arrives otherwise), so that a folder put in its place later is left
// alone. When it throws (memory ran out) the request is as it was.
void addMovedFolder(EraseRequest& request, const std::wstring& panelPath);

// How many files not erased the summary lists; the rest are only counted.
constexpr std::size_t listedNotErased = 10;

// The engine's own counts (compressedEncryptedSparseFiles) come with it.
struct WipeTally : engine::WipeCounts {
    std::int32_t erasedFiles = 0;
    std::int32_t removedFolders = 0;
    std::int32_t cancelledFiles = 0;
    std::size_t notErasedCount = 0;       // every file not erased
    std::vector<std::wstring> notErased;  // the listed ones, at most listedNotErased: "path — reason"

    // Counts a file not erased and keeps its entry while the list has room:
    // a run over a million refused files holds ten strings, not a million.
    void addNotErased(std::wstring_view localPath, std::wstring_view reason);
    // The same for the file a stop caught in the middle of its overwrite:
    // its entry goes first, since only that file may still hold data.
    void addNotErasedFirst(std::wstring_view localPath, std::wstring_view reason);
};

// The items of a run, each chosen name once, in first-listed order: an item
// is a repeat when an earlier one names the same directory entry, that is
// the same file in the same folder under the same name (letter case ignored),
// or, when either has no identity, the same long path. Two names of one file
// (hard links) both stay: each is refused and listed. keepAlive is called
// for each item, so that the host's messages keep flowing meanwhile.
std::vector<const MovedItem*> distinctItems(const std::vector<MovedItem>& items,
                                            const std::function<void()>& keepAlive);

// Records "\relativePath" in request.folders, then (unless it is a link or
// unreadable) lists it depth first, appending files as captured items and
// recursing into subfolders. keepGoing, when given, is asked before every
// entry; once it answers false the listing stops where it is and the result
// is false.
bool expandFolder(EraseRequest& request, const std::wstring& baseFolder, const std::wstring& relativePath,
                  const std::function<bool()>& keepGoing = {});

// The local folder that corresponds to the panel root, from one item; empty
// when the panel name does not match the end of the local path.
std::wstring deriveBaseFolder(const MovedItem& item);

// baseFolder followed by entry without its first character; empty for an
// empty entry.
std::wstring folderLocalPath(std::wstring_view baseFolder, std::wstring_view entry);

// The positions in folders, longest entry first, so every subfolder precedes
// its parent.
std::vector<std::size_t> folderRemovalPositions(const std::vector<std::wstring>& folders);

}  // namespace batch
