#pragma once
// Items held from their checks to their removal. An item is opened once, by
// its name in a folder that is itself held open; every check is made on that
// handle, and every change after the checks (attributes, writing, renames,
// removal) goes through it or through a handle reopened from it, never
// through a name that another program may have pointed elsewhere meanwhile.
// The checks (engine/item_checks.h) hand back a HeldItem; what may be done
// to an item are its methods.

#include <windows.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/handle.h"
#include "engine/failure.h"
#include "engine/held_folder.h"
#include "engine/identity.h"
#include "engine/writer.h"

namespace engine {

enum class ItemKind {
    File,
    // A link (symbolic link, junction, mount point): only the link itself
    // is removed.
    Link,
    Folder,
};

// What the checks read of an item on the handle opened by its name in its
// held folder, handed to the held item they make of it.
struct CheckedEntry {
    std::shared_ptr<HeldFolder> folder;
    common::UniqueFile handle;  // opened by name in the folder: attribute access only
    std::wstring name;          // as its folder lists it
    std::uint64_t index = 0;
    DWORD attributes = 0;  // the word read with its tag
    // Shown to be an entry of its folder by where it lies; false when either
    // final path could not be read.
    bool placeKnown = false;
    std::wstring finalPath;  // plain form, when placeKnown
    FileIdentity identity;   // read with its folder's volume facts
};

// An item that passed its checks, held until it is removed or handed back.
// Only the checks make one. Attributes it cleared are put back when it is let
// go, unless its erase committed to them (keepAttributesCleared).
class HeldItem {
public:
    HeldItem(HeldItem&&) noexcept = default;
    HeldItem& operator=(HeldItem&&) = delete;
    ~HeldItem();

    ItemKind kind() const noexcept { return kind_; }
    // The attribute word read on the handle when it was checked.
    DWORD attributes() const noexcept { return attributes_; }

    // Clears read-only, hidden and system through the handle, when set.
    void clearAttributesInTheWay();
    // The erase has begun to change the file's data: its old attributes
    // would only stand in the way of removing what is left, and are not put
    // back.
    void keepAttributesCleared() noexcept { attributesChanged_ = false; }

    // Reopens the file checked, through its handle and not by name, for
    // exclusive writing and deleting (shown to be the file checked by its
    // index and place before anything goes through it) (readData: also
    // reading, as the query of a sparse file's ranges needs), and reads on
    // that handle its sizes and its names, counted once no other opener can
    // add one. The file's sizes and names; or the failure when another
    // program holds it, it is no longer the file checked, it has gained
    // another name, or it cannot be opened or read so (the attributes are
    // then put back).
    Outcome<FileWriter::Sizes> openForWriting(bool readData);
    // The file's writer; valid after openForWriting succeeded.
    FileWriter& writer() noexcept { return *writer_; }
    // Whether its volume keeps named data streams.
    bool volumeKeepsStreams() const;

    // Gives the item three random names in turn in its folder and removes it
    // (a link: only removes it), through its handle; confirms before the
    // first rename and after each one that its name in its folder leads to
    // it (and stops, not removed, when it leads elsewhere: a rename went
    // elsewhere, or another program changed the way), and afterwards that its
    // last name is really gone. A handle reopened for the removal that
    // reaches another object is not used: the item stays (reachedElsewhere).
    // A folder that stays before its removal has its attributes put back.
    // The handles are closed on the way. Done when the item is really gone;
    // else why it stays: the system's text, or what another program changed
    // (an empty reason when the name simply stayed).
    Outcome<void> scrambleAndRemove();
    // A handle reopened from the checked one reached another object: nothing
    // went through it, and nothing more goes through any handle.
    bool reachedElsewhere() const noexcept { return reachedElsewhere_; }

private:
    friend Outcome<HeldItem> checkFile(std::wstring_view path, const Captured& captured, EraseRun& run);
    friend Outcome<HeldItem> checkFolder(const std::wstring& longPath, const FileIdentity& captured, EraseRun& run);

    HeldItem(ItemKind kind, CheckedEntry entry);

    // Puts the attribute word back, when it was changed: a refused item is
    // handed back exactly as found.
    void putAttributesBack() noexcept;
    // The handle for the removal: the writer's, or one reopened from the
    // checked handle with delete access.
    bool openForRemoval(DWORD& error);
    HANDLE removalHandle() const noexcept;
    // A handle reopened from the checked one, shown to reach the object
    // checked before anything goes through it; empty with the error in
    // GetLastError when the reopen failed, and empty with reachedElsewhere_
    // set when it reached another object.
    common::UniqueFile reopenChecked(DWORD access, DWORD share, DWORD flags);
    bool reachesChecked(HANDLE reopened) const;
    // Where the item's current name in its folder leads now: to it (its
    // number, and where the object under the name lies), to something else
    // or nothing, or it cannot be told (the drive fails).
    enum class NameLeads { Here, Elsewhere, Unknown };
    NameLeads whereNameLeads() const;
    bool renameTo(const std::wstring& newName);
    Outcome<void> confirmGone() const;
    // The item stays, for the reason given.
    Outcome<void> stays(Failure failure);

    ItemKind kind_ = ItemKind::File;
    std::shared_ptr<HeldFolder> folder_;
    common::UniqueFile item_;      // the handle the checks were made on
    common::UniqueFile attributeWriter_;
    std::optional<FileWriter> writer_;  // reopened from item_: writing and deleting
    common::UniqueFile remover_;        // reopened from item_ for the removal, when no writer
    std::wstring name_;            // its current name in the folder
    std::uint64_t index_ = 0;
    FileIdentity identity_;  // read with its folder's volume facts
    DWORD attributes_ = 0;
    bool attributesChanged_ = false;
    // Where it is in the folder, read when checked: names are confirmed by
    // it; false when either final path could not be read.
    bool placeKnown_ = false;
    std::wstring finalPath_;  // plain form, when placeKnown_
    // A reopen reached another object: nothing more goes through any handle.
    bool reachedElsewhere_ = false;
};

}  // namespace engine
