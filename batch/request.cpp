#include "batch/request.h"

#include <windows.h>

#include <algorithm>
#include <map>
#include <set>

#include "common/handle.h"
#include "common/names.h"
#include "common/texts.h"
#include "engine/inspect.h"
#include "engine/paths.h"

namespace batch {

namespace {

bool isDotEntry(const wchar_t* name) {
    return std::wstring_view(name) == L"." || std::wstring_view(name) == L"..";
}

// The identity of a moved or selected folder (plain path) itself, as the
// folder phase compares it: taken for nothing when its way was replaced since
// the folder above it was met, as the names in it are.
engine::FileIdentity capturedFolder(const std::wstring& path, engine::FoldersMet& met) {
    const engine::FileIdentity identity = engine::captureIdentity(path, met);
    if (!engine::capturedFolderIdentity(engine::toLongPath(path), met).nothingThere) return identity;
    engine::FileIdentity replaced;
    replaced.nothingThere = true;
    return replaced;
}

// One folder being listed by expandFolder: its open listing, its path below
// the base folder, and the entry read but not yet handled.
struct OpenListing {
    common::UniqueFind find;
    std::wstring relativePath;
    WIN32_FIND_DATAW entry{};
    bool entryPending = false;
};

// Records the folder and, unless it is a link or unreadable, opens its
// listing. Returns false when the folder is not to be (or cannot be) listed.
bool enterFolder(EraseRequest& request, const std::wstring& baseFolder,
                 const std::wstring& relativePath, OpenListing& listing) {
    // Recorded before anything else: a folder that is visited but not entered
    // is still removed later when it turns out empty or is a link, and only
    // if it is still the folder seen now.
    request.folderIdentities.resize(request.folders.size());
    request.folders.push_back(L"\\" + relativePath);
    request.folderIdentities.push_back(capturedFolder(baseFolder + relativePath, request.foldersMet));

    const std::wstring longFolder = engine::toLongPath(baseFolder + relativePath);
    // A folder link is recorded, never listed: listing it would erase the
    // files of its target, which the user never selected. An unreadable
    // folder is treated the same. A folder whose reparse point keeps its own
    // data (a cloud-synced folder) is listed like any folder.
    if (!engine::listsOwnContents(longFolder, engine::itemAttributes(longFolder))) return false;

    HANDLE find = FindFirstFileExW((longFolder + L"\\*").c_str(), FindExInfoBasic, &listing.entry,
                                   FindExSearchNameMatch, nullptr, 0);
    if (find == INVALID_HANDLE_VALUE) return false;
    listing.find.reset(find);
    listing.relativePath = relativePath;
    listing.entryPending = true;
    return true;
}

// Reads the folder identities a hand-over made due; when that fails, the
// identities read meanwhile go again and undo takes back the entry just
// appended, so that a folder is never left recorded but unread behind a
// known base folder.
template <typename Undo>
void withPendingFolderIdentities(EraseRequest& request, Undo undo) {
    const std::size_t identitiesBefore = request.folderIdentities.size();
    try {
        captureFolderIdentities(request);
    } catch (...) {
        request.folderIdentities.resize(identitiesBefore);
        undo();
        throw;
    }
}

std::wstring notErasedEntry(std::wstring_view localPath, std::wstring_view reason) {
    std::wstring entry;
    const std::wstring_view separator = common::texts::reasonSeparator;
    entry.reserve(localPath.size() + separator.size() + reason.size());
    entry.append(localPath).append(separator).append(reason);
    return entry;
}

}  // namespace

MovedItem capturedItem(const std::wstring& localPath, const std::wstring& panelName, engine::FoldersMet& met) {
    MovedItem item{localPath, panelName, engine::captureIdentity(localPath, met), {}};
    const std::wstring folder = engine::parentFolderOf(engine::toLongPath(localPath));
    if (!folder.empty()) item.folderIdentity = engine::capturedFolderIdentity(folder, met);
    return item;
}

std::wstring baseFolderOf(const EraseRequest& request) {
    if (!request.baseFolder.empty()) return request.baseFolder;
    if (request.items.empty()) return {};
    return deriveBaseFolder(request.items.front());
}

void captureFolderIdentities(EraseRequest& request) {
    if (request.folderIdentities.size() >= request.folders.size()) return;
    const std::wstring base = baseFolderOf(request);
    if (base.empty()) return;
    request.folderIdentities.reserve(request.folders.size());
    while (request.folderIdentities.size() < request.folders.size()) {
        const std::wstring path = folderLocalPath(base, request.folders[request.folderIdentities.size()]);
        request.folderIdentities.push_back(path.empty() ? engine::FileIdentity{}
                                                        : capturedFolder(path, request.foldersMet));
    }
}

void addMovedFile(EraseRequest& request, const std::wstring& localPath, const std::wstring& panelName) {
    request.items.push_back(capturedItem(localPath, panelName, request.foldersMet));
    withPendingFolderIdentities(request, [&] { request.items.pop_back(); });
}

void addMovedFolder(EraseRequest& request, const std::wstring& panelPath) {
    request.folders.push_back(panelPath);
    withPendingFolderIdentities(request, [&] { request.folders.pop_back(); });
}

std::vector<const MovedItem*> distinctItems(const std::vector<MovedItem>& items,
                                            const std::function<void()>& keepAlive) {
    // A directory entry: the folder holding a name, and the name.
    using Entry = std::pair<engine::FileIdentity, std::wstring>;
    struct EntryOrder {
        bool operator()(const Entry& a, const Entry& b) const {
            if (a.first != b.first) return a.first < b.first;
            return common::sortsBefore(a.second, b.second);
        }
    };
    std::vector<const MovedItem*> distinct;
    std::map<engine::FileIdentity, std::set<Entry, EntryOrder>> entriesOfFile;
    // Every long path so far, and whether an item without identity had it.
    std::map<std::wstring, bool, common::NameOrder> paths;
    // A hundred thousand items take half a second.
    for (const MovedItem& item : items) {
        keepAlive();
        const std::wstring longPath = engine::toLongPath(item.localPath);
        const auto [path, added] = paths.try_emplace(longPath, false);
        bool repeat = false;
        if (item.identity.known) {
            std::set<Entry, EntryOrder>& entries = entriesOfFile[item.identity];
            // Without the folder's identity the entry is told by its long
            // path; two spellings of one name then stay two items, and the
            // run erases the file once and skips the second (it is gone).
            const Entry entry = item.folderIdentity.known
                                    ? Entry{item.folderIdentity, std::wstring(common::lastPartOf(longPath))}
                                    : Entry{engine::FileIdentity{}, longPath};
            repeat = !entries.insert(entry).second || path->second;
        } else {
            repeat = !added;
            path->second = true;
        }
        if (!repeat) distinct.push_back(&item);
    }
    // Freed all at once, a hundred thousand entries held the host's thread
    // for 70 ms under Wine: they go one at a time, the host served between.
    while (!entriesOfFile.empty()) {
        keepAlive();
        entriesOfFile.erase(entriesOfFile.begin());
    }
    while (!paths.empty()) {
        keepAlive();
        paths.erase(paths.begin());
    }
    return distinct;
}

void WipeTally::addNotErased(std::wstring_view localPath, std::wstring_view reason) {
    ++notErasedCount;
    if (notErased.size() < listedNotErased) notErased.push_back(notErasedEntry(localPath, reason));
}

void WipeTally::addNotErasedFirst(std::wstring_view localPath, std::wstring_view reason) {
    ++notErasedCount;
    notErased.insert(notErased.begin(), notErasedEntry(localPath, reason));
    if (notErased.size() > listedNotErased) notErased.pop_back();
}

// Depth first in listing order, kept on an explicit stack of open listings
// rather than the call stack: a tree nested a few thousand levels deep (long
// paths allow it) must not overflow the host's thread stack.
bool expandFolder(EraseRequest& request, const std::wstring& baseFolder, const std::wstring& relativePath,
                  const std::function<bool()>& keepGoing) {
    std::vector<OpenListing> open;
    {
        OpenListing first;
        if (!enterFolder(request, baseFolder, relativePath, first)) return true;
        open.push_back(std::move(first));
    }
    while (!open.empty()) {
        if (keepGoing && !keepGoing()) return false;
        OpenListing& current = open.back();
        if (!current.entryPending && !FindNextFileW(current.find.get(), &current.entry)) {
            open.pop_back();  // closes the listing
            continue;
        }
        current.entryPending = false;
        if (isDotEntry(current.entry.cFileName)) continue;

        std::wstring relative = current.relativePath + L"\\" + current.entry.cFileName;
        if ((current.entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            // `current` may dangle once the stack grows; nothing below uses it.
            OpenListing sub;
            if (enterFolder(request, baseFolder, relative, sub)) open.push_back(std::move(sub));
        } else {
            request.items.push_back(capturedItem(baseFolder + relative, L"\\" + relative, request.foldersMet));
        }
    }
    return true;
}

std::wstring deriveBaseFolder(const MovedItem& item) {
    const std::wstring& panel = item.panelName;
    if (panel.size() < 2 || panel[0] != L'\\') return {};
    const std::wstring_view relative = std::wstring_view(panel).substr(1);
    const std::wstring& local = item.localPath;
    if (local.size() <= relative.size()) return {};
    const std::size_t cut = local.size() - relative.size();
    if (local[cut - 1] != L'\\') return {};
    // The host may hand over the panel name in another letter case than the
    // file has on disk; the file system treats both as the same name.
    if (!common::samePath(std::wstring_view(local).substr(cut), relative)) return {};
    return local.substr(0, cut);
}

std::wstring folderLocalPath(std::wstring_view baseFolder, std::wstring_view entry) {
    if (entry.empty()) return {};
    std::wstring path;
    path.reserve(baseFolder.size() + entry.size() - 1);
    path.append(baseFolder).append(entry.substr(1));
    return path;
}

std::vector<std::size_t> folderRemovalPositions(const std::vector<std::wstring>& folders) {
    std::vector<std::size_t> positions(folders.size());
    for (std::size_t i = 0; i < positions.size(); ++i) positions[i] = i;
    // A folder's entry is longer than that of any folder containing it, so
    // longest first removes children before their parents.
    std::stable_sort(positions.begin(), positions.end(),
                     [&](std::size_t a, std::size_t b) { return folders[a].size() > folders[b].size(); });
    return positions;
}

}  // namespace batch
