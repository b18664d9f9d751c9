#include "plugin/capture.h"

#include <utility>

#include "batch/driver.h"
#include "batch/session.h"
#include "common/host_interface.h"
#include "common/texts.h"
#include "common/ui.h"

namespace plugin {

namespace {

bool isPutOperation(int operation) {
    return operation == host::operationPutSingle || operation == host::operationPutMulti;
}

// What the host is told about a file erased on its own.
host::FileResult hostFileResult(engine::FileEraseResult result) {
    switch (result) {
    case engine::FileEraseResult::Erased: return host::FileOk;
    case engine::FileEraseResult::NotFound: return host::FileNotFound;
    case engine::FileEraseResult::ReadFailed: return host::FileReadError;
    case engine::FileEraseResult::WriteFailed: return host::FileWriteError;
    case engine::FileEraseResult::Aborted: return host::FileUserAbort;
    case engine::FileEraseResult::NotSupported: return host::FileNotSupported;
    }
    // No other value is ever made; a file the host must not count as moved.
    return host::FileWriteError;
}

}  // namespace

void statusChanged(bool start, int operation) {
    // Other operations (listing, copying out, deleting) may be announced in
    // the middle of a capture; they must not disturb it.
    if (!isPutOperation(operation)) return;
    batch::EraseRequest& moveCapture = batch::eraseSession.moveCapture;
    if (start) {
        // A start without the previous end (the host aborted an operation)
        // must not let stale files slip into the next confirmation.
        moveCapture = {};
        moveCapture.captureOpen = true;
        return;
    }
    // The capture record is free again before the batch runs, so whatever the
    // batch does (pumping messages, showing boxes) meets an idle capture.
    const batch::EraseRequest request = std::exchange(moveCapture, batch::EraseRequest{});
    if (request.items.empty()) return;
    // Everything was read as it was handed over; nothing here pumps before
    // the run has taken the claim, so a Put that arrives from now on is
    // turned away, and whatever fails is told by the run.
    (void)batch::runEraseBatch(request);
}

int receiveFile(const std::wstring& localPath, const std::wstring& panelName, int copyFlags) {
    // An erase shows boxes and pumps messages, so the host may start another
    // Put meanwhile. Collected, its files would meet a batch that is refused
    // (one erase at a time) after the host was told they had moved; erased at
    // once, they would start a second run inside the first. The host keeps a
    // file it was told the user aborted.
    if (batch::eraseSession.underWay()) return host::FileUserAbort;
    batch::EraseRequest& moveCapture = batch::eraseSession.moveCapture;
    if ((copyFlags & host::copyFlagMove) != 0) {
        if (moveCapture.captureOpen) {
            // The host leaves the file in place after 0; the batch erases it
            // once the whole Move is known and confirmed, and only if the
            // same file is still there by then.
            batch::addMovedFile(moveCapture, localPath, panelName);
            return host::FileOk;
        }
        return hostFileResult(batch::eraseSinglePut(localPath, panelName));
    }
    // A Copy: the host calls once per file, but the user needs to read the
    // notice only once per operation. The flag is set before the box opens,
    // so a call that arrives while it is shown is not answered by a second box.
    if (moveCapture.copyNoticeShown) return host::FileUserAbort;
    moveCapture.copyNoticeShown = true;
    (void)common::showMessage(common::texts::copyNoticeText, MB_ICONINFORMATION);
    return host::FileUserAbort;
}

void receiveFolder(const std::wstring& panelPath) {
    batch::EraseRequest& moveCapture = batch::eraseSession.moveCapture;
    // The host names folders only in the panel; where they lie on disk is
    // known once the first file gives the base folder. Read when handed
    // over, so that a folder put in the place of a moved one before the
    // run removes it (also while the question is open) is left alone.
    if (moveCapture.captureOpen) batch::addMovedFolder(moveCapture, panelPath);
}

}  // namespace plugin
