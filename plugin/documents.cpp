#include "plugin/documents.h"

#include <cwchar>

#include "common/handle.h"
#include "common/host_interface.h"
#include "common/names.h"
#include "common/texts.h"
#include "common/ui.h"
#include "engine/names.h"
#include "engine/paths.h"
#include "batch/progress_outlets.h"
#include "progress/reporter.h"

namespace plugin {

namespace {

// The host passes verbs such as "open" with further words after them, so a
// verb is recognised by its first characters, letter case included.
bool verbBeginsWith(const wchar_t* verb, const wchar_t* word) {
    return verb != nullptr && std::wcsncmp(verb, word, std::wcslen(word)) == 0;
}

}  // namespace

const DocumentEntry* findDocument(const wchar_t* panelPath) {
    if (panelPath == nullptr || panelPath[0] != L'\\') return nullptr;
    for (const DocumentEntry& document : embeddedDocuments) {
        // The file system's rule, as for any name the host passes: ordinal,
        // ignoring case, and no character ignored.
        if (common::samePath(panelPath + 1, document.name)) return &document;
    }
    return nullptr;
}

int copyDocumentOut(const wchar_t* panelPath, const std::wstring& localPath, int copyFlags) {
    const DocumentEntry* document = findDocument(panelPath);
    if (document == nullptr) return host::FileNotFound;
    const void* data = nullptr;
    DWORD size = 0;
    if (!documentBytes(document->resourceNumber, data, size)) return host::FileNotFound;
    // The documents are part of the plugin; "moving" one out would have to
    // delete it from the panel, which cannot be done.
    if ((copyFlags & host::copyFlagMove) != 0) return host::FileNotSupported;

    const std::wstring longPath = engine::toLongPath(localPath);
    // Anything of that name, a folder too, is left alone unless the user
    // agreed to overwrite.
    if ((copyFlags & host::copyFlagOverwrite) == 0 && engine::pathExists(longPath)) return host::FileExists;

    // The host's own copy dialog shows the progress and offers its Cancel.
    progress::Run run = batch::hostCallbackRun();
    progress::ProgressReporter reporter(run);
    reporter.sourceName = panelPath;
    reporter.targetName = localPath;
    reporter.totalBytes = size;
    // Asked before the file is created, so an abort leaves nothing behind.
    if (reporter.update(true)) return host::FileUserAbort;

    common::UniqueFile file(CreateFileW(longPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return host::FileWriteError;
    DWORD written = 0;
    if (!WriteFile(file.get(), data, size, &written, nullptr) || written != size) {
        return host::FileWriteError;
    }
    file.reset();
    reporter.doneBytes = size;
    (void)reporter.update(false);
    return host::FileOk;
}

int executeEntry(HWND mainWindow, const wchar_t* panelPath, const wchar_t* verb) {
    if (findDocument(panelPath) != nullptr) {
        // The host opens a document itself, with the user's viewer; the
        // plugin has nothing to add for other verbs on it.
        return verbBeginsWith(verb, L"open") ? host::executeByHost : host::executeError;
    }
    if (verbBeginsWith(verb, L"open") || verbBeginsWith(verb, L"properties")) {
        (void)MessageBoxW(mainWindow, common::texts::aboutText, common::texts::messageCaption, MB_ICONINFORMATION);
        return host::executeDone;
    }
    return host::executeError;
}

}  // namespace plugin
