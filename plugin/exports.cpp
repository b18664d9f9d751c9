#include "plugin/exports.h"

#include <algorithm>
#include <optional>
#include <string>

#include "common/text.h"
#include "common/texts.h"
#include "plugin/capture.h"
#include "plugin/documents.h"
#include "plugin/listing.h"

namespace {

using common::texts::panelName;

std::wstring textOrEmpty(const wchar_t* text) {
    return text != nullptr ? std::wstring(text) : std::wstring();
}

// The listing handle is the cursor's address; the host hands back only what
// FsFindFirst gave it, but a null or "invalid" handle must not be read.
plugin::ListingCursor* cursorOf(HANDLE listing) {
    if (listing == nullptr || listing == INVALID_HANDLE_VALUE) return nullptr;
    return static_cast<plugin::ListingCursor*>(listing);
}

// The first entry written to findData and a handle on the rest; or
// INVALID_HANDLE_VALUE and, in error, the last error the host is to read.
template <typename FindData>
HANDLE findFirst(const wchar_t* path, FindData* findData, DWORD& error) {
    const std::optional<plugin::ListingEntry> entry = plugin::firstEntry(path);
    if (!entry || findData == nullptr) {
        // The host reads this error as "empty folder", not as a failure.
        error = host::listingNoMoreFiles;
        return INVALID_HANDLE_VALUE;
    }
    plugin::fillFindData(*entry, *findData);
    return new plugin::ListingCursor(1);
}

// Runs the start of a listing (findFirst with its arguments bound) and sets
// the last error the host reads as the very last step: whatever the start
// made (a converted path, the entry, an exception) is freed by then, and
// freeing memory may change the last error.
template <typename Start>
HANDLE startListing(Start start) noexcept {
    DWORD error = ERROR_SUCCESS;
    HANDLE listing = INVALID_HANDLE_VALUE;
    try {
        listing = start(error);
    } catch (...) {
        listing = INVALID_HANDLE_VALUE;
        error = ERROR_NOT_ENOUGH_MEMORY;
    }
    if (listing == INVALID_HANDLE_VALUE) SetLastError(error);
    return listing;
}

template <typename FindData>
int findNext(HANDLE listing, FindData* findData) {
    plugin::ListingCursor* cursor = cursorOf(listing);
    if (cursor == nullptr || findData == nullptr) return 0;
    const std::optional<plugin::ListingEntry> entry = plugin::nextEntry(*cursor);
    if (!entry) return 0;
    plugin::fillFindData(*entry, *findData);
    return 1;
}

}  // namespace

extern "C" {

int WINAPI FsInit(int pluginNumber, host::ProgressCallbackA progress, host::LogCallbackA,
                  host::RequestCallbackA) noexcept {
    common::hostCallbacks.pluginNumber = pluginNumber;
    common::hostCallbacks.ansiProgressCallback = progress;
    return 0;
}

int WINAPI FsInitW(int pluginNumber, host::ProgressCallbackW progress, host::LogCallbackW,
                   host::RequestCallbackW) noexcept {
    common::hostCallbacks.pluginNumber = pluginNumber;
    common::hostCallbacks.wideProgressCallback = progress;
    return 0;
}

void WINAPI FsGetDefRootName(char* name, int maxLength) noexcept {
    if (name == nullptr || maxLength < 1) return;
    const int length = std::min(maxLength - 1, static_cast<int>(sizeof panelName) - 1);
    for (int i = 0; i < length; ++i) name[i] = panelName[i];
    name[length] = '\0';
}

void WINAPI FsStatusInfoW(const wchar_t*, int startOrEnd, int operation) noexcept {
    try {
        plugin::statusChanged(startOrEnd == host::statusStart, operation);
    } catch (...) {
        // The notification has no result; the batch reports its own failures.
    }
}

void WINAPI FsStatusInfo(const char*, int startOrEnd, int operation) noexcept {
    FsStatusInfoW(nullptr, startOrEnd, operation);
}

int WINAPI FsPutFileW(const wchar_t* localName, const wchar_t* remoteName, int copyFlags) noexcept {
    try {
        return plugin::receiveFile(textOrEmpty(localName), textOrEmpty(remoteName), copyFlags);
    } catch (...) {
        // The file was neither collected nor erased: the host must not count
        // it as moved.
        return host::FileWriteError;
    }
}

int WINAPI FsPutFile(const char* localName, const char* remoteName, int copyFlags) noexcept {
    try {
        return plugin::receiveFile(common::toWide(localName), common::toWide(remoteName), copyFlags);
    } catch (...) {
        return host::FileWriteError;
    }
}

int WINAPI FsMkDirW(const wchar_t* remoteFolder) noexcept {
    try {
        if (remoteFolder != nullptr) plugin::receiveFolder(remoteFolder);
    } catch (...) {
        // A folder that was not recorded only stays on disk after the erase.
    }
    return 1;
}

int WINAPI FsMkDir(const char* remoteFolder) noexcept {
    try {
        plugin::receiveFolder(common::toWide(remoteFolder));
    } catch (...) {
    }
    return 1;
}

HANDLE WINAPI FsFindFirstW(const wchar_t* path, WIN32_FIND_DATAW* findData) noexcept {
    return startListing([&](DWORD& error) { return findFirst(path, findData, error); });
}

HANDLE WINAPI FsFindFirst(const char* path, WIN32_FIND_DATAA* findData) noexcept {
    // An absent or unconvertible path becomes empty, which is not the root.
    return startListing([&](DWORD& error) { return findFirst(common::toWide(path).c_str(), findData, error); });
}

int WINAPI FsFindNextW(HANDLE listing, WIN32_FIND_DATAW* findData) noexcept {
    try {
        return findNext(listing, findData);
    } catch (...) {
        return 0;
    }
}

int WINAPI FsFindNext(HANDLE listing, WIN32_FIND_DATAA* findData) noexcept {
    try {
        return findNext(listing, findData);
    } catch (...) {
        return 0;
    }
}

int WINAPI FsFindClose(HANDLE listing) noexcept {
    delete cursorOf(listing);
    return 0;
}

int WINAPI FsGetFileW(const wchar_t* remoteName, const wchar_t* localName, int copyFlags,
                      const void*) noexcept {
    try {
        return plugin::copyDocumentOut(remoteName, textOrEmpty(localName), copyFlags);
    } catch (...) {
        return host::FileWriteError;
    }
}

int WINAPI FsGetFile(const char* remoteName, const char* localName, int copyFlags,
                     const void*) noexcept {
    try {
        return plugin::copyDocumentOut(common::toWide(remoteName).c_str(), common::toWide(localName),
                                       copyFlags);
    } catch (...) {
        return host::FileWriteError;
    }
}

int WINAPI FsExecuteFileW(HWND mainWindow, const wchar_t* remoteName, const wchar_t* verb) noexcept {
    try {
        return plugin::executeEntry(mainWindow, remoteName, verb);
    } catch (...) {
        return host::executeError;
    }
}

int WINAPI FsExecuteFile(HWND mainWindow, const char* remoteName, const char* verb) noexcept {
    try {
        // An absent verb becomes empty, which matches no verb.
        return plugin::executeEntry(mainWindow, common::toWide(remoteName).c_str(),
                                    common::toWide(verb).c_str());
    } catch (...) {
        return host::executeError;
    }
}

}  // extern "C"
