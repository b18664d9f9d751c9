#include "engine/handles.h"

#include <winternl.h>

#include <cstdint>

#include "engine/paths.h"
#include "engine/seam.h"

namespace engine {

common::UniqueFile openItemItself(const std::wstring& longPath) {
    // Attribute access only: no share mode refuses it, and neither a cloud
    // placeholder nor an HSM file is fetched for it. Backup semantics let a
    // folder be opened like a file.
    return common::UniqueFile(seam::calls.openByName(longPath.c_str(), FILE_READ_ATTRIBUTES, shareAll, nullptr,
                                                     OPEN_EXISTING,
                                                     FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                                                     nullptr));
}

common::UniqueFile openFolderAsSpelled(const std::wstring& longPath) {
    return common::UniqueFile(seam::calls.openByName(longPath.c_str(), FILE_READ_ATTRIBUTES, shareAll, nullptr,
                                                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

namespace {

struct OpenForm {
    ACCESS_MASK access = 0;
    ULONG share = 0;
    ULONG options = 0;
};

OpenForm formOf(RelativeOpen purpose) {
    // The item itself, and a folder like a file.
    constexpr ULONG itemOptions = FILE_OPEN_REPARSE_POINT | FILE_OPEN_FOR_BACKUP_INTENT;
    switch (purpose) {
        case RelativeOpen::ItemLook: return {FILE_READ_ATTRIBUTES, shareAll, itemOptions};
        case RelativeOpen::FolderLook: return {FILE_READ_ATTRIBUTES | FILE_LIST_DIRECTORY, shareAll, itemOptions};
        case RelativeOpen::OwnListing:
            return {FILE_LIST_DIRECTORY, shareAll, FILE_DIRECTORY_FILE | FILE_OPEN_FOR_BACKUP_INTENT};
        case RelativeOpen::StreamWriting: return {GENERIC_WRITE, 0, FILE_NON_DIRECTORY_FILE};
    }
    return {};
}

}  // namespace

common::UniqueFile openRelative(HANDLE root, std::wstring_view name, RelativeOpen purpose, DWORD& error,
                                NTSTATUS* status) {
    const OpenForm form = formOf(purpose);
    UNICODE_STRING text{};
    text.Buffer = const_cast<wchar_t*>(name.data());
    text.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
    text.MaximumLength = text.Length;
    OBJECT_ATTRIBUTES attributes{};
    InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, root, nullptr);
    IO_STATUS_BLOCK io{};
    HANDLE opened = INVALID_HANDLE_VALUE;
    // Synchronous I/O always: every call on the handle waits for its end.
    const NTSTATUS result = seam::calls.openRelative(&opened, form.access | SYNCHRONIZE, &attributes, &io, nullptr, 0,
                                                   form.share, FILE_OPEN, form.options | FILE_SYNCHRONOUS_IO_NONALERT,
                                                   nullptr, 0);
    if (status != nullptr) *status = result;
    if (!NT_SUCCESS(result)) {
        error = errorOfStatus(result);
        return {};
    }
    error = ERROR_SUCCESS;
    return common::UniqueFile(opened);
}

bool finalPathOf(HANDLE item, std::wstring& finalPath) {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        // Normalised names and a drive letter (or a network path): the form
        // the protected folders are compared in. Long names, not 8.3 ones.
        const DWORD length = seam::calls.finalPath(item, buffer.data(), static_cast<DWORD>(buffer.size()),
                                                   FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length == 0) return false;
        // Too small: the answer is the size needed, terminator included.
        if (length >= buffer.size()) {
            buffer.resize(length);
            continue;
        }
        buffer.resize(length);
        finalPath = plainFinalPath(buffer);
        return true;
    }
}

bool listFolder(HANDLE folder,
                const std::function<bool(const FILE_ID_BOTH_DIR_INFO&, std::wstring_view)>& onEntry) {
    alignas(LARGE_INTEGER) std::uint8_t listing[16384];
    BOOL fromStart = TRUE;
    while (seam::calls.readFolderListing(folder, fromStart, listing, sizeof(listing))) {
        fromStart = FALSE;
        for (std::size_t at = 0;;) {
            const auto* entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(listing + at);
            if (!onEntry(*entry, std::wstring_view(entry->FileName, entry->FileNameLength / sizeof(wchar_t)))) {
                return true;
            }
            if (entry->NextEntryOffset == 0) break;
            at += entry->NextEntryOffset;
        }
    }
    return GetLastError() == ERROR_NO_MORE_FILES;
}

DWORD errorOfStatus(NTSTATUS status) noexcept { return RtlNtStatusToDosError(status); }

}  // namespace engine
