#include "script/script_entry.h"

#include <optional>

#include "batch/driver.h"
#include "batch/progress_outlets.h"
#include "batch/request.h"
#include "batch/session.h"
#include "common/host_interface.h"
#include "common/texts.h"
#include "common/ui.h"
#include "engine/names.h"
#include "progress/run.h"
#include "script/host_query.h"

namespace script {

ScriptResult eraseSelection(const std::wstring& folder, const std::vector<std::wstring>& names,
                            const batch::EraseClaim& claim) {
    progress::Run run = batch::windowRun();
    batch::EraseRequest request;
    request.origin = batch::RequestOrigin::Selection;
    request.baseFolder = folder;
    {
        // Listed before the question, which counts what it found.
        progress::CountingWindow counting(run);
        const auto keepGoing = [&counting] { return counting.keepGoing(); };
        for (const std::wstring& name : names) {
            if (engine::folderExists(folder + name)) {
                if (!batch::expandFolder(request, folder, name, keepGoing)) return ScriptResult::Declined;
            } else {
                // Also a name that vanished since the query: the batch reports it.
                request.items.push_back(batch::capturedItem(folder + name, L"\\" + name, request.foldersMet));
            }
        }
    }
    if (request.items.empty() && request.folders.empty()) return ScriptResult::Nothing;
    return batch::runEraseBatch(request, claim, run) ? ScriptResult::Ran : ScriptResult::Declined;
}

ScriptResult runScriptEntry() {
    // Another erase is already under way in this thread: a Move being
    // collected (its end runs one), another script call of ours or any run
    // from its confirmation to its summary (their boxes and the progress
    // window pump messages, so a script can be started meanwhile).
    if (batch::eraseSession.moveCapture.captureOpen) return ScriptResult::Refused;
    // Held from here on: the query and the listing of a big selection pump
    // messages too, and a Move into the panel meanwhile must be turned away
    // as during the run.
    const std::optional<batch::EraseClaim> claim = batch::EraseClaim::tryTake();
    if (!claim) return ScriptResult::Refused;
    const HWND hostWindow = findHostWindow();
    if (hostWindow == nullptr) {
        common::showMessage(common::texts::notInsideHostText, MB_ICONERROR);
        return ScriptResult::Refused;
    }
    std::wstring folder;
    std::vector<std::wstring> names;
    ScriptResult result = ScriptResult::Refused;
    switch (readPanelSelection(hostWindow, folder, names)) {
    case SelectionRead::Found: result = eraseSelection(folder, names, *claim); break;
    case SelectionRead::NothingSelected: result = ScriptResult::Nothing; break;
    case SelectionRead::Refused: result = ScriptResult::Refused; break;
    }
    if (result == ScriptResult::Ran) {
        SendMessageW(hostWindow, host::messageCommand, host::commandRereadPanel, 0);
    }
    return result;
}

}  // namespace script

std::int32_t WINAPI ShredmoorGo() noexcept {
    try {
        return static_cast<std::int32_t>(script::runScriptEntry());
    } catch (...) {
        return static_cast<std::int32_t>(script::ScriptResult::Refused);
    }
}
