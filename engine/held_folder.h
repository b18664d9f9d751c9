#pragma once
// The folder an item is checked and changed in, held open meanwhile, and what
// one run of erases keeps from item to item.

#include <windows.h>

#include <winternl.h>

#include <string>

#include "common/handle.h"
#include "engine/checks.h"
#include "engine/identity.h"

namespace engine {

// How an item is opened by its name in its held folder: the item itself, not
// what a link leads to, and a folder as well as a file.
inline constexpr ULONG openItemOptions = FILE_OPEN_REPARSE_POINT | FILE_OPEN_FOR_BACKUP_INTENT;

// A folder held open while items in it are checked and changed: opened by its
// name as spelled (links in it followed: where its items really lie), for
// listing and traversing, without delete sharing, so that on Windows nobody
// can rename or replace it meanwhile. Items are opened relative to it.
class HeldFolder {
public:
    // Holds the folder at longPath (long form). False with error set when it
    // cannot be opened.
    [[nodiscard]] bool hold(const std::wstring& longPath, DWORD& error);
    void release() noexcept;
    explicit operator bool() const noexcept { return static_cast<bool>(handle_); }

    HANDLE handle() const noexcept { return handle_.get(); }
    const std::wstring& longPath() const noexcept { return longPath_; }  // as spelled
    // Where the folder really is, read when it was held (plain form); empty
    // when it cannot be read.
    const std::wstring& finalPath() const noexcept { return finalPath_; }
    // Its volume's facts and its own identity, read on first use.
    const VolumeFacts& volume();
    const FileIdentity& identity();

    // What the system refused for items in this folder, so that later items
    // go straight to the form it takes: a rename relative to the folder's
    // handle (Wine), a removal with POSIX semantics (older systems, FAT).
    bool relativeRenameRefused = false;
    bool posixRemovalRefused = false;

private:
    common::UniqueFile handle_;
    std::wstring longPath_;
    std::wstring finalPath_;
    VolumeFacts volume_;
    bool volumeRead_ = false;
    FileIdentity identity_;
    bool identityRead_ = false;
};

// What one run of erases keeps from item to item: where things lie, and the
// folder of the last item, held on for the next items in it (a run meets the
// files of a folder together).
struct EraseRun {
    RunChecks checks;
    HeldFolder folder;

    // The folder at longPath held: the one held already when it is that one.
    // Null with error set when it cannot be opened.
    HeldFolder* holdFolder(const std::wstring& longPath, DWORD& error);
};

// A run's state, with the protected folders resolved.
EraseRun startEraseRun();

}  // namespace engine
