#pragma once
// The folder an item is checked and changed in, held open meanwhile, and what
// one run of erases keeps from item to item.

#include <windows.h>

#include <memory>
#include <string>

#include "common/handle.h"
#include "engine/checks.h"
#include "engine/erase_buffer.h"
#include "engine/identity.h"

namespace engine {

// A folder held open while items in it are checked and changed: opened by its
// name as spelled (links in it followed: where its items really lie), for
// listing and traversing, without delete sharing, so that on Windows nobody
// can rename or replace it meanwhile. Items are opened relative to it; an
// item held shares it, so that it stays held while the item lives, whatever
// folder the run holds next.
class HeldItem;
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
    // Learnt by the items' own steps alone.
    bool relativeRenameRefused() const noexcept { return relativeRenameRefused_; }
    bool posixRemovalRefused() const noexcept { return posixRemovalRefused_; }

private:
    friend class HeldItem;

    bool relativeRenameRefused_ = false;
    bool posixRemovalRefused_ = false;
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
    std::shared_ptr<HeldFolder> folder;
    // Made for the run's first overwrite and kept for the others: a fresh
    // block per file cost a small file's erase about 70 us under Wine.
    EraseBuffer buffer;

    // The folder at longPath held: the one held already when it is that one.
    // Null with error set when it cannot be opened. The folder held before
    // is let go first (items still held keep it).
    std::shared_ptr<HeldFolder> holdFolder(const std::wstring& longPath, DWORD& error);
    // Lets the folder held go: while a summary is open, other programs may
    // rename or remove it again.
    void releaseFolder() noexcept { folder.reset(); }
};

// A run's state, with the protected folders resolved.
EraseRun startEraseRun();

}  // namespace engine
