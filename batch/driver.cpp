#include "batch/driver.h"

#include <windows.h>

#include <cstdint>
#include <exception>
#include <new>
#include <optional>
#include <set>

#include "batch/byte_total.h"
#include "batch/messages.h"
#include "batch/progress_outlets.h"
#include "common/handle.h"
#include "common/texts.h"
#include "common/ui.h"
#include "engine/held.h"
#include "engine/item_checks.h"
#include "engine/names.h"
#include "engine/paths.h"
#include "progress/reporter.h"
#include "progress/run.h"

namespace batch {

namespace {

// Asked before the question, so no window is open yet; when the host
// deleted a whole tree itself this reads every item, hence the heartbeat.
bool anyItemExists(const std::vector<MovedItem>& items, progress::Run& progressRun) {
    progress::Heartbeat heartbeat(progressRun);
    for (const MovedItem& item : items) {
        heartbeat.beat();
        if (engine::pathExists(item.localPath)) return true;
    }
    return false;
}

// What each file will cost, read before the first is touched so that the bar
// shows the share of all bytes from the first block on; a size that cannot be
// read only makes the bar fill early. A big tree takes seconds, so the window
// is up already and a press ends the run here. False after such a press.
bool sumSizes(const std::vector<const MovedItem*>& items, progress::ProgressReporter& reporter,
              progress::Run& progressRun) {
    progress::Heartbeat heartbeat(progressRun);
    const progress::StopToken stop = progressRun.stop();
    const std::optional<std::uint64_t> total = totalBytesToWrite(items, [&heartbeat, stop] {
        heartbeat.beat();
        return !stop.asked();
    });
    if (!total) return false;
    reporter.totalBytes = *total;
    heartbeat.beat();
    return !stop.asked();
}

// The items whose identity an earlier item has too and whose names open
// something elsewhere: told before the first file is erased, because a link
// to a file erased no longer opens (Wine does not even show it).
// A hundred thousand items take about a tenth of a second: the window is
// kept alive through them.
std::set<const MovedItem*> linksAmongRepeats(const std::vector<const MovedItem*>& items, engine::EraseRun& run,
                                             progress::Heartbeat& heartbeat) {
    std::set<engine::FileIdentity> seen;
    std::set<const MovedItem*> links;
    for (const MovedItem* item : items) {
        heartbeat.beat();
        if (!item->identity.known || seen.insert(item->identity).second) continue;
        if (engine::leadsElsewhere(item->localPath, run)) links.insert(item);
    }
    return links;
}

void eraseFiles(const std::vector<const MovedItem*>& items, engine::EraseRun& run,
                progress::ProgressReporter& reporter, progress::Run& progressRun, WipeTally& tally) {
    WindowProgress outlet(reporter, progressRun);
    // Any press: the first lets the file being erased finish (the engine
    // sees only the second, through the reporter's answer), and either way
    // no later file is touched.
    const progress::StopToken stop = progressRun.stop();
    // A file erased under one name and listed again under another spelling
    // of that name (an 8.3 name, or a folder whose identity was not read) is
    // gone: it was erased and counted once. A link is not that (Wine takes a
    // unix link for the file it leads to, so the link has that file's
    // identity): it is listed. A file with other hard links is never erased,
    // so each of its names chosen is refused and listed.
    std::set<engine::FileIdentity> erased;
    progress::Heartbeat heartbeat(progressRun);
    const std::set<const MovedItem*> linksElsewhere = linksAmongRepeats(items, run, heartbeat);
    for (const MovedItem* listed : items) {
        const MovedItem& item = *listed;
        if (item.identity.known && erased.contains(item.identity)) {
            if (linksElsewhere.contains(listed)) tally.addNotErased(item.localPath, common::texts::linkElsewhereReason);
            continue;
        }
        // After a stop every later file stays exactly as it was.
        if (stop.asked()) {
            ++tally.cancelledFiles;
            continue;
        }
        ++reporter.fileIndex;
        reporter.sourceName = item.localPath;
        reporter.targetName = item.panelName;
        (void)reporter.update(true);
        // A press that a pump delivered so far (this update's, when its time
        // had come) came before the file was touched.
        if (stop.asked()) {
            ++tally.cancelledFiles;
            continue;
        }
        const engine::Outcome<void> wiped =
            engine::wipeFile(item.localPath, outlet, tally, {item.identity, item.folderIdentity}, run);
        if (wiped) {
            erased.insert(item.identity);
            ++tally.erasedFiles;
        } else if (wiped.failure().result == engine::FileEraseResult::Aborted) {
            // Only the file a stop caught may still hold data: it comes first.
            erased.insert(item.identity);
            tally.addNotErasedFirst(item.localPath, wiped.failure().reason);
        } else {
            tally.addNotErased(item.localPath, wiped.failure().reason);
        }
    }
}

// Removes the request's folders that the erase left empty (and folder links),
// deepest first, each checked and removed through its own handle. Failures
// are silent: a folder that stays harms nothing; only a folder really gone
// is counted. A press of Cancel in this phase stops it after the folder
// being removed; the folders not reached stay as they are.
void removeFolders(const EraseRequest& request, const std::wstring& baseFolder, engine::EraseRun& run,
                   progress::Run& progressRun, WipeTally& tally) {
    if (request.folders.empty()) return;
    progressRun.window().showPhase(common::texts::removingFoldersStatusText);
    progress::Heartbeat heartbeat(progressRun);
    const progress::StopToken stop = progressRun.stop();
    const std::uint32_t pressesBefore = stop.presses();
    // The folder the file phase held last is let go as soon as the first
    // check holds another: it does not keep itself from going.
    for (const std::size_t position : folderRemovalPositions(request.folders)) {
        heartbeat.beat();
        if (stop.presses() != pressesBefore) break;
        const std::wstring path = folderLocalPath(baseFolder, request.folders[position]);
        if (path.empty()) continue;
        const engine::FileIdentity captured = position < request.folderIdentities.size()
                                                  ? request.folderIdentities[position]
                                                  : engine::FileIdentity{};
        const std::wstring longPath = engine::toLongPath(path);
        // Checked and removed on the run's helper thread while the host's
        // thread pumps: a rename or a removal now and then waits a fifth of a
        // second for the file system (ext4 commits its journal every five
        // seconds), and ten thousand folders meet that often. Handed over
        // whatever it costs: which call will wait cannot be told beforehand.
        // Without a helper thread it runs here.
        bool removed = false;
        std::exception_ptr thrown;  // rethrown on the host's thread
        (void)progressRun.helper().runWhilePumping(
            [&]() -> BOOL {
                try {
                    // Why a folder stays is not reported: a folder that stays harms nothing.
                    engine::Outcome<engine::HeldItem> folder = engine::checkFolder(longPath, captured, run);
                    if (!folder) return TRUE;
                    folder->clearAttributesInTheWay();
                    removed = static_cast<bool>(folder->scrambleAndRemove());
                } catch (...) {
                    thrown = std::current_exception();
                }
                return TRUE;
            },
            progress::handOffBytes);
        if (thrown) std::rethrow_exception(thrown);
        if (removed) ++tally.removedFolders;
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

bool runClaimedBatch(const EraseRequest& request, progress::Run& progressRun, WipeTally& tally) {
    if (!request.items.empty() && !anyItemExists(request.items, progressRun)) {
        // Pretending to erase nothing would hide that their data was never
        // overwritten.
        common::showMessage(allFilesGoneText(request.origin), MB_OK | MB_ICONERROR);
        return true;
    }
    if (!askConfirmation(request, progressRun)) return false;

    progressRun.openWindow();
    progressRun.window().showPhase(common::texts::countingStatusText);
    // A file listed twice is erased and counted once; its second listing
    // would only find it gone and report it as not erased.
    progress::Heartbeat heartbeat(progressRun);
    const std::vector<const MovedItem*> items = distinctItems(request.items, [&heartbeat] { heartbeat.beat(); });
    engine::EraseRun run = engine::startEraseRun();
    // Some checks read many folders at once (under Wine, where a drive's
    // root lies, some of them large); the window stays alive through them,
    // served after each folder.
    // (The folder phase runs its checks on the helper thread, where the
    // run's pump does nothing: the host's thread pumps anyway.)
    run.checks.keepAlive = [&progressRun] { (void)progressRun.pump(); };
    progress::ProgressReporter reporter(progressRun);
    reporter.fileCount = items.size();
    if (!sumSizes(items, reporter, progressRun)) {
        // Stopped before the first file: nothing at all is touched.
        tally.cancelledFiles += static_cast<std::int32_t>(items.size());
    } else {
        eraseFiles(items, run, reporter, progressRun, tally);
        reporter.drawLatest();
        // Runs after a stop too: folders emptied before it still go.
        const std::wstring baseFolder = baseFolderOf(request);
        if (!baseFolder.empty()) removeFolders(request, baseFolder, run, progressRun, tally);
    }
    // The folder held last is held without delete sharing: while the summary
    // is open, other programs may rename or remove it again.
    run.releaseFolder();
    progressRun.closeWindow();
    // The host's window repaints before the summary box is built, which
    // takes a moment of its own.
    (void)progressRun.pump();

    // Shown only once the window is gone, so the host's window owns it again.
    showSummary(tally, progressRun);
    return true;
}

engine::FileEraseResult eraseClaimedSingle(const std::wstring& localPath, const std::wstring& panelName,
                                           progress::Run& progressRun, WipeTally& tally) {
    EraseRequest single;
    // Captured before the question, which may stay open for minutes.
    single.items.push_back(capturedItem(localPath, panelName, single.foldersMet));
    if (!askConfirmation(single, progressRun)) return engine::FileEraseResult::Aborted;

    // The host shows this file's progress; the wipe sets the byte total.
    progress::ProgressReporter reporter(progressRun);
    reporter.sourceName = localPath;
    reporter.targetName = panelName;
    HostCallbackProgress outlet(reporter);
    engine::EraseRun run = engine::startEraseRun();
    const engine::Outcome<void> wiped = engine::wipeFile(
        localPath, outlet, tally, {single.items.front().identity, single.items.front().folderIdentity}, run);
    const engine::FileEraseResult result = wiped ? engine::FileEraseResult::Erased : wiped.failure().result;
    // Not held while a summary is open.
    run.releaseFolder();
    if (result == engine::FileEraseResult::Erased) {
        // The host reports the file as moved; only what it cannot say is
        // told: that older copies of such a file may remain.
        ++tally.erasedFiles;
        if (tally.compressedEncryptedSparseFiles > 0) showSummary(tally, progressRun);
    } else if (result != engine::FileEraseResult::Aborted) {
        tally.addNotErased(localPath, wiped.failure().reason);
        showSummary(tally, progressRun);
    }
    return result;
}

}  // namespace

bool runEraseBatch(const EraseRequest& request) noexcept {
    // A second run would give the host's window back under a box still open.
    const std::optional<EraseClaim> claim = EraseClaim::tryTake();
    if (!claim) return false;
    progress::Run progressRun = windowRun();
    return runEraseBatch(request, *claim, progressRun);
}

bool runEraseBatch(const EraseRequest& request, const EraseClaim&, progress::Run& progressRun) noexcept {
    WipeTally tally;
    try {
        return runClaimedBatch(request, progressRun, tally);
    } catch (...) {
        // The window goes first, giving the host's window back: a box under a
        // progress window that nobody closes would leave the host disabled.
        progressRun.closeWindow();
        reportUnexpectedStop(tally);
        return true;
    }
}

engine::FileEraseResult eraseSinglePut(const std::wstring& localPath, const std::wstring& panelName) noexcept {
    const std::optional<EraseClaim> claim = EraseClaim::tryTake();
    if (!claim) return engine::FileEraseResult::Aborted;
    WipeTally tally;
    try {
        progress::Run progressRun = hostCallbackRun();
        return eraseClaimedSingle(localPath, panelName, progressRun, tally);
    } catch (...) {
        reportUnexpectedStop(tally);
        return engine::FileEraseResult::WriteFailed;
    }
}

}  // namespace batch
