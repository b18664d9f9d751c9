#include "script/script_entry.h"

#include "batch/driver.h"
#include "batch/request.h"
#include "common/host_interface.h"
#include "common/ui.h"
#include "plugin/capture.h"
#include "progress/window.h"
#include "script/host_query.h"

namespace script {

bool scriptRunActive = false;

namespace {

// Keeps scriptRunActive set for one call, whichever way the call ends.
struct ActiveScriptRun {
    ActiveScriptRun() noexcept { scriptRunActive = true; }
    ~ActiveScriptRun() { scriptRunActive = false; }
    ActiveScriptRun(const ActiveScriptRun&) = delete;
    ActiveScriptRun& operator=(const ActiveScriptRun&) = delete;
};

// Another erase is already under way in this thread: a script call of ours,
// a Move being collected, or any run from its confirmation to its summary
// (their boxes and the progress window pump messages, so a script can be
// started meanwhile).
bool anotherRunActive() noexcept {
    return scriptRunActive || plugin::moveCapture.captureOpen || batch::eraseUnderWay;
}

}  // namespace

std::int32_t eraseSelection(const std::wstring& folder, const std::vector<std::wstring>& names,
                            const batch::EraseClaim& claim) {
    batch::EraseRequest request;
    request.baseFolder = folder;
    {
        // Listed before the question, which counts what it found.
        progress::CountingWindow counting;
        const auto keepGoing = [&counting] { return counting.keepGoing(); };
        for (const std::wstring& name : names) {
            if (isFolderOnDisk(folder + name)) {
                if (!batch::expandFolder(request, folder, name, keepGoing)) return scriptDeclined;
            } else {
                // Also a name that vanished since the query: the batch reports it.
                request.items.push_back(batch::capturedItem(folder + name, L"\\" + name, request.foldersMet));
            }
        }
    }
    if (request.items.empty() && request.folders.empty()) return scriptNothing;
    return batch::runEraseBatch(request, claim) ? scriptRan : scriptDeclined;
}

std::int32_t runScriptEntry() {
    if (anotherRunActive()) return scriptRefused;
    const HWND hostWindow = findHostWindow();
    if (hostWindow == nullptr) {
        common::showMessage(notInsideHostText, MB_ICONERROR);
        return scriptRefused;
    }
    const ActiveScriptRun active;
    // From here on: the listing of a big selection pumps messages, and a
    // Move into the panel meanwhile must be turned away as during the run.
    const batch::EraseClaim claim;
    std::wstring folder;
    std::vector<std::wstring> names;
    std::int32_t result = readPanelSelection(hostWindow, folder, names);
    if (result == selectionFound) result = eraseSelection(folder, names, claim);
    if (result == scriptRan) {
        SendMessageW(hostWindow, host::messageCommand, host::commandRereadPanel, 0);
    }
    return result;
}

}  // namespace script

std::int32_t WINAPI ShredmoorGo() noexcept {
    try {
        return script::runScriptEntry();
    } catch (...) {
        return script::scriptRefused;
    }
}
