#include "batch/driver.h"

#include <windows.h>

#include <cstdint>
#include <new>
#include <optional>
#include <set>

#include "batch/messages.h"
#include "common/handle.h"
#include "common/ui.h"
#include "engine/inspect.h"
#include "engine/paths.h"
#include "engine/scramble.h"
#include "progress/reporter.h"
#include "progress/window.h"

namespace batch {

namespace {

constexpr wchar_t allFilesGoneText[] =
    L"The files were already removed by Total Commander before Shredmoor could erase them, so they "
    L"were NOT securely wiped.";

// A file caught by Stop now was truncated, renamed and deleted, but the blocks
// not yet overwritten went back to the file system holding their old data.
// Counting it as securely erased would report success for data that is
// still on the disk.
constexpr wchar_t stoppedMidFileReason[] =
    L"stopped by Cancel before it was fully overwritten; deleted, but part of its data may remain "
    L"on the disk";

// Asked before the question, so no window is open yet; when the host
// deleted a whole tree itself this reads every item, hence the heartbeat.
bool anyItemExists(const std::vector<MovedItem>& items) {
    progress::Heartbeat heartbeat;
    for (const MovedItem& item : items) {
        heartbeat.beat();
        if (GetFileAttributesW(engine::toLongPath(item.localPath).c_str()) != INVALID_FILE_ATTRIBUTES) {
            return true;
        }
    }
    return false;
}

// Closes the window (giving the host's window back) when a run ends by an
// exception, before the failure is told: a box under a progress window that
// nobody closes would leave the host disabled.
struct ProgressWindowSession {
    bool open = false;
    void start() {
        progress::openProgressWindow();
        open = true;
    }
    void finish() {
        if (open) progress::closeProgressWindow();
        open = false;
    }
    ~ProgressWindowSession() { finish(); }
};

// Any press of Cancel: the first lets the file being erased finish (the
// engine sees only the second, through reporter.cancelled), and either way
// no later file is touched.
bool stopRequested() {
    return progress::progressWindow.stopRequest != progress::StopRequest::None;
}

// What each file will cost, read before the first is touched so that the bar
// shows the share of all bytes from the first block on; a size that cannot be
// read only makes the bar fill early. A big tree takes seconds, so the window
// is up already and a press ends the run here. False after such a press.
bool sumSizes(const std::vector<const MovedItem*>& items, progress::ProgressReporter& reporter) {
    progress::Heartbeat heartbeat;
    engine::ClusterSizes clusters;
    for (const MovedItem* item : items) {
        heartbeat.beat();
        if (stopRequested()) return false;
        reporter.totalBytes += engine::bytesToWrite(engine::toLongPath(item->localPath), clusters);
    }
    heartbeat.beat();
    return !stopRequested();
}

void eraseFiles(const std::vector<const MovedItem*>& items, const engine::ProtectedFolders& protectedFolders,
                progress::ProgressReporter& reporter, WipeTally& tally) {
    // A file erased under one name and listed again under another spelling
    // of that name (an 8.3 name, or a folder whose identity was not read) is
    // gone: it was erased and counted once. A file with other hard links is
    // never erased, so each of its names chosen is refused and listed.
    std::set<engine::FileIdentity> erased;
    for (const MovedItem* listed : items) {
        const MovedItem& item = *listed;
        if (item.identity.known && erased.contains(item.identity)) continue;
        // After a stop every later file stays exactly as it was.
        if (stopRequested()) {
            ++tally.cancelledFiles;
            continue;
        }
        ++reporter.fileIndex;
        reporter.sourceName = item.localPath;
        reporter.targetName = item.panelName;
        reporter.cancelled = reporter.update(true);
        // A press that this update's pump delivered came before the file was touched.
        if (stopRequested()) {
            ++tally.cancelledFiles;
            continue;
        }
        std::wstring reason;
        const engine::FileEraseResult result =
            engine::wipeFile(item.localPath, reporter, tally, reason, item.identity, protectedFolders);
        if (result == engine::FileEraseResult::Erased || result == engine::FileEraseResult::Aborted) {
            erased.insert(item.identity);
        }
        if (result == engine::FileEraseResult::Erased) {
            ++tally.erasedFiles;
        } else if (result == engine::FileEraseResult::Aborted) {
            tally.addNotErasedFirst(item.localPath,
                                    reason.empty() ? stoppedMidFileReason : reason + L"; " + stoppedMidFileReason);
        } else {
            tally.addNotErased(item.localPath, reason);
        }
    }
}

enum class FolderRemoval { Keep, IfEmpty, AsLink };

// Decided on the folder itself, opened without following it: a folder that
// is not the one captured under its name (renamed away and another put in
// its place) stays, uncounted; a folder that is or lies in a protected
// folder stays, whatever its spelling; a link goes as a link; a folder (also
// one whose reparse point keeps its own data) goes only when empty. A folder
// that cannot be opened or whose reparse point cannot be told stays:
// renaming it could rename what it leads to.
FolderRemoval folderRemoval(const std::wstring& longPath, DWORD attributes, const engine::FileIdentity& captured,
                            const engine::ProtectedFolders& protectedFolders) {
    const common::UniqueFile folder = engine::openItemItself(longPath);
    if (!folder || captured.nothingThere) return FolderRemoval::Keep;
    if (captured.known && engine::itemIdentity(folder.get(), longPath, protectedFolders.foldersMet) != captured) {
        return FolderRemoval::Keep;
    }
    // The way walked includes the folder itself: a link to a protected
    // folder stays too (removing only the link would be harmless, but its
    // name tells nothing of what it is).
    DWORD finalPathError = ERROR_SUCCESS;
    if (engine::whereaboutsOf(folder.get(), longPath, protectedFolders, finalPathError) !=
        engine::Whereabouts::Ordinary) {
        return FolderRemoval::Keep;
    }
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return FolderRemoval::IfEmpty;
    // None here means the handle reached no reparse point after all: Wine's
    // unix links, which it follows even when asked not to, or a folder
    // replaced since its attributes were read.
    engine::ReparseKind kind = engine::ReparseKind::None;
    if (!engine::readReparseKind(folder.get(), kind) || kind == engine::ReparseKind::None) return FolderRemoval::Keep;
    return kind == engine::ReparseKind::Link ? FolderRemoval::AsLink : FolderRemoval::IfEmpty;
}

// Removes the request's folders that the erase left empty (and folder links),
// deepest first. Failures are silent: a folder that stays harms nothing. A
// press of Cancel in this phase stops it after the folder being removed; the
// folders not reached stay as they are.
void removeFolders(const EraseRequest& request, const std::wstring& baseFolder,
                   const engine::ProtectedFolders& protectedFolders, WipeTally& tally) {
    if (request.folders.empty()) return;
    progress::showPhase(progress::removingFoldersStatusText);
    progress::Heartbeat heartbeat;
    const std::uint32_t pressesBefore = progress::progressWindow.presses;
    for (const std::size_t position : folderRemovalPositions(request.folders)) {
        heartbeat.beat();
        if (progress::progressWindow.presses != pressesBefore) break;
        const std::wstring path = folderLocalPath(baseFolder, request.folders[position]);
        if (path.empty()) continue;
        // The base folder may arrive in long form (\\?\C:\Windows\...); the
        // protected-folder rule compares plain paths, so the prefix must go
        // first or such a folder would escape the rule.
        if (engine::isProtectedPath(engine::withoutLongPrefix(path))) continue;
        const std::wstring longPath = engine::toLongPath(path);
        const DWORD attributes = engine::itemAttributes(longPath);
        // Also skips an entry listed twice: the first one removed it.
        if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) continue;
        const engine::FileIdentity captured = position < request.folderIdentities.size()
                                                  ? request.folderIdentities[position]
                                                  : engine::FileIdentity{};
        // A folder link goes whatever its target holds: removing it removes
        // only the link.
        const FolderRemoval removal = folderRemoval(longPath, attributes, captured, protectedFolders);
        if (removal == FolderRemoval::Keep || (removal == FolderRemoval::IfEmpty && !isFolderEmpty(longPath))) continue;
        if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
            SetFileAttributesW(longPath.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
        }
        std::wstring reason;
        if (engine::scrambleRenameAndDelete(longPath, true, reason)) ++tally.removedFolders;
    }
}

// Classifies the exception being handled; called only from a catch block.
void reportUnexpectedStop(const WipeTally& tally) noexcept {
    bool outOfMemory = false;
    try {
        throw;
    } catch (const std::bad_alloc&) {
        outOfMemory = true;
    } catch (...) {
    }
    showUnexpectedStop(tally, outOfMemory);
}

bool runClaimedBatch(const EraseRequest& request, WipeTally& tally) {
    if (!request.items.empty() && !anyItemExists(request.items)) {
        // The host deleted the originals itself; pretending to erase nothing
        // would hide that their data was never overwritten.
        common::showMessage(allFilesGoneText, MB_OK | MB_ICONERROR);
        return true;
    }
    if (!askConfirmation(request)) return false;

    ProgressWindowSession window;
    window.start();
    progress::showPhase(progress::countingStatusText);
    // A file listed twice is erased and counted once; its second listing
    // would only find it gone and report it as not erased.
    const std::vector<const MovedItem*> items = distinctItems(request.items);
    const engine::ProtectedFolders protectedFolders = engine::resolveProtectedFolders();
    progress::ProgressReporter reporter;
    reporter.useOwnWindow = true;
    reporter.fileCount = items.size();
    if (!sumSizes(items, reporter)) {
        // Stopped before the first file: nothing at all is touched.
        tally.cancelledFiles += static_cast<std::int32_t>(items.size());
    } else {
        eraseFiles(items, protectedFolders, reporter, tally);
        reporter.drawLatest();
        // Runs after a stop too: folders emptied before it still go.
        const std::wstring baseFolder = baseFolderOf(request);
        if (!baseFolder.empty()) removeFolders(request, baseFolder, protectedFolders, tally);
    }
    window.finish();
    // The host's window repaints before the summary box is built, which
    // takes a moment of its own.
    progress::pumpMessages();

    // Shown only once the window is gone, so the host's window owns it again.
    showSummary(tally);
    return true;
}

engine::FileEraseResult eraseClaimedSingle(const std::wstring& localPath, const std::wstring& panelName,
                                           WipeTally& tally) {
    EraseRequest single;
    // Captured before the question, which may stay open for minutes.
    single.items.push_back(capturedItem(localPath, panelName, single.foldersMet));
    if (!askConfirmation(single)) return engine::FileEraseResult::Aborted;

    // The host shows this file's progress; the wipe sets the byte total.
    progress::ProgressReporter reporter;
    reporter.useOwnWindow = false;
    reporter.sourceName = localPath;
    reporter.targetName = panelName;
    std::wstring reason;
    const engine::FileEraseResult result = engine::wipeFile(localPath, reporter, tally, reason,
                                                            single.items.front().identity,
                                                            engine::resolveProtectedFolders());
    if (result != engine::FileEraseResult::Erased && result != engine::FileEraseResult::Aborted) {
        tally.addNotErased(localPath, reason);
        showSummary(tally);
    }
    return result;
}

}  // namespace

bool runEraseBatch(const EraseRequest& request) noexcept {
    // A second run would share the one progress window record with the
    // first, and give the host's window back under a box still open.
    const std::optional<EraseClaim> claim = EraseClaim::tryTake();
    if (!claim) return false;
    return runEraseBatch(request, *claim);
}

bool runEraseBatch(const EraseRequest& request, const EraseClaim&) noexcept {
    WipeTally tally;
    try {
        return runClaimedBatch(request, tally);
    } catch (...) {
        // The window has been closed on the way out.
        reportUnexpectedStop(tally);
        return true;
    }
}

engine::FileEraseResult eraseSinglePut(const std::wstring& localPath, const std::wstring& panelName) noexcept {
    const std::optional<EraseClaim> claim = EraseClaim::tryTake();
    if (!claim) return engine::FileEraseResult::Aborted;
    WipeTally tally;
    try {
        return eraseClaimedSingle(localPath, panelName, tally);
    } catch (...) {
        reportUnexpectedStop(tally);
        return engine::FileEraseResult::WriteFailed;
    }
}

}  // namespace batch
