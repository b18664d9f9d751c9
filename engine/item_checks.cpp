#include "engine/item_checks.h"

#include <windows.h>

#include <winternl.h>

#include "common/system_text.h"
#include "common/texts.h"
#include "engine/checks.h"
#include "engine/handles.h"
#include "engine/inspect.h"
#include "engine/names.h"
#include "engine/paths.h"
#include "engine/seam.h"

namespace engine {

namespace {

// What a look at a name needs beyond opening it: the kind it must be, and
// whether where it lies is judged and its identity read (a look that only
// asks whether the name leads elsewhere needs neither).
enum class Wanted { Anything, File, Folder };
struct LookFor {
    RelativeOpen open = RelativeOpen::ItemLook;
    Wanted kind = Wanted::Anything;
    bool judgePlace = false;
    bool readIdentity = false;
};

// The step a look ended at; Done when every step asked for ran.
enum class LookStep { Name, Folder, Open, Tag, Kind, Place, Index, Elsewhere, Done };

// What looking up one name in its held folder found, step by step.
struct Look {
    LookStep ended = LookStep::Done;
    DWORD error = ERROR_SUCCESS;  // the system's code where Folder, Open, Tag or Index failed
    // The name as spelled, until shown to be an entry of its folder (then as
    // the folder lists it); the attribute word is the tag's.
    CheckedEntry entry;
    FILE_ATTRIBUTE_TAG_INFO tag{};
    bool finalPathRead = false;
    std::wstring finalPath;  // plain form, when read
    DWORD finalPathError = ERROR_SUCCESS;
    Whereabouts place = Whereabouts::Ordinary;
};

// The sequence every check makes on a name: the folder held, the item opened
// by its name in it, its tag read (and its kind tested), its final path read,
// where it lies judged (for a file, by the folder holding it; for a folder,
// by itself too), its index read, the entry test (that its final path is its
// name in the held folder: a name that opens something elsewhere, a unix link
// under Wine, is not), and its identity read with its folder's volume facts.
// Stops at the first step that fails or finds what a check refuses; a name
// that opens elsewhere ends at Elsewhere with everything before it read.
Look lookInHeldFolder(const std::wstring& longPath, const LookFor& wanted, EraseRun& run) {
    Look look;
    look.entry.name = leafNameOf(longPath);
    // A root, or a path without one (never sent by the host), names nothing
    // in a folder.
    if (look.entry.name.empty()) {
        look.ended = LookStep::Name;
        return look;
    }
    look.entry.folder = run.holdFolder(parentFolderOf(longPath), look.error);
    if (look.entry.folder == nullptr) {
        look.ended = LookStep::Folder;
        return look;
    }
    HeldFolder& folder = *look.entry.folder;
    look.entry.handle = openRelative(folder.handle(), look.entry.name, wanted.open, look.error);
    if (!look.entry.handle) {
        look.ended = LookStep::Open;
        return look;
    }
    const HANDLE item = look.entry.handle.get();
    if (wanted.kind != Wanted::Anything) {
        if (!seam::calls.readAttributeTag(item, look.tag)) {
            look.error = GetLastError();
            look.ended = LookStep::Tag;
            return look;
        }
        look.entry.attributes = look.tag.FileAttributes;
        // Before the link test, so that a link to a folder is no file either.
        const bool isFolder = (look.tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        if (isFolder != (wanted.kind == Wanted::Folder)) {
            look.ended = LookStep::Kind;
            return look;
        }
    }
    look.finalPathRead = finalPathOf(item, look.finalPath);
    if (!look.finalPathRead) {
        look.finalPathError = GetLastError();
        look.finalPath.clear();
    }
    if (wanted.judgePlace) {
        // The way walked ends at the folder holding a file, and at a folder
        // itself: a link to a protected folder stays too (removing only the
        // link would be harmless, but its name tells nothing of what it is).
        const std::wstring& lastFolder = wanted.kind == Wanted::Folder ? longPath : folder.longPath();
        look.place = whereaboutsOf(look.finalPath, lastFolder, run.checks);
        if (look.place != Whereabouts::Ordinary) {
            look.ended = LookStep::Place;
            return look;
        }
    }
    if (!readFileIndex(item, look.entry.index)) {
        look.error = GetLastError();
        look.ended = LookStep::Index;
        return look;
    }
    if (look.finalPathRead && !folder.finalPath().empty()) {
        const std::wstring spelled = look.entry.name;
        look.entry.placeKnown = isEntryOf(folder.handle(), folder.longPath(), folder.finalPath(), look.finalPath,
                                          spelled, look.entry.index, look.entry.name);
        if (!look.entry.placeKnown) {
            look.ended = LookStep::Elsewhere;
            return look;
        }
        look.entry.finalPath = look.finalPath;
    }
    // An entry of the folder lies on the folder's volume, read once for the
    // folder, as the capture read it. Where the place cannot be read (a path
    // longer than Wine names), the folder's facts decide all the same: the
    // capture took them so.
    if (wanted.readIdentity) look.entry.identity = readIdentity(item, folder.volume());
    return look;
}

// True when the folder held by the handle lists nothing but "." and "..";
// false also when it cannot be listed (it might hold anything).
bool listsNothing(HANDLE folder) {
    bool nothing = true;
    const bool listed = listFolder(folder, [&nothing](const FILE_ID_BOTH_DIR_INFO&, std::wstring_view name) {
        nothing = name == L"." || name == L"..";
        return nothing;
    });
    return listed && nothing;
}

// The refusal for a look that ended at a step where files and folders are
// refused alike.
Failure refusalAsLooked(const Look& look) {
    switch (look.ended) {
        case LookStep::Folder:
            // The item's own open would say the path is missing, not the item:
            // holding its folder failed on the folder's name.
            return systemFailure(FileEraseResult::NotFound,
                                 look.error == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : look.error);
        case LookStep::Open:
            return systemFailure(FileEraseResult::NotFound, look.error);
        case LookStep::Place:
            if (look.place == Whereabouts::Protected) {
                return refusal(FileEraseResult::WriteFailed, common::texts::protectedReason);
            }
            // Neither its final path nor the folders on its way can be read:
            // its spelling alone is what an alias defeats.
            return {FileEraseResult::ReadFailed, look.finalPathError,
                    common::texts::unknownPlaceReason + common::systemErrorText(look.finalPathError)};
        case LookStep::Index:
            return systemFailure(FileEraseResult::ReadFailed, look.error);
        case LookStep::Elsewhere:
            return refusal(FileEraseResult::WriteFailed, common::texts::linkElsewhereReason);
        default:  // Tag, and the steps each check answers itself
            return systemFailure(FileEraseResult::ReadFailed, look.error);
    }
}

}  // namespace

Outcome<HeldItem> checkFile(std::wstring_view path, const Captured& captured, EraseRun& run) {
    // Asked before anything touches the path, so it answers even for a path
    // that does not exist.
    if (isProtectedPath(withoutLongPrefix(path))) {
        return refusal(FileEraseResult::WriteFailed, common::texts::protectedReason);
    }
    Look look = lookInHeldFolder(toLongPath(path), {RelativeOpen::ItemLook, Wanted::File, true, true}, run);
    switch (look.ended) {
        case LookStep::Name:
        case LookStep::Kind:
            return refusal(FileEraseResult::NotSupported, common::texts::folderReason);
        case LookStep::Done:
            break;
        default:
            return refusalAsLooked(look);
    }
    HeldFolder& folder = *look.entry.folder;
    // Also when nothing was there when it was handed over: whatever is there
    // now was never chosen.
    // The folder too: one replaced between the hand-overs of its names (by a
    // link elsewhere) leads the later names to what was never chosen.
    if (!isWhatWasChosen(look.entry.identity, captured.item) || captured.folder.nothingThere ||
        (captured.folder.known && folder.identity() != captured.folder)) {
        return refusal(FileEraseResult::WriteFailed, common::texts::replacedReason);
    }
    // Opening it for writing would first fetch its data from elsewhere (a
    // download, a tape) only to overwrite it; its old copy stays there.
    if (look.tag.FileAttributes & onlineOnlyAttributes) {
        return refusal(FileEraseResult::WriteFailed, common::texts::onlineOnlyReason);
    }
    // A link is removed through this handle and never written: the checks
    // above, on the link itself, are all it gets. Any other reparse point
    // keeps the file's data and is erased like any file.
    if (reparseKindOf(look.tag) == ReparseKind::Link) return HeldItem(ItemKind::Link, std::move(look.entry));
    // A file that is still reachable under another name is refused: erasing
    // this one would destroy what the user did not choose, and removing it
    // would not free the data anyway.
    FILE_STANDARD_INFO standard{};
    if (!seam::calls.readStandardInfo(look.entry.handle.get(), standard)) {
        return systemFailure(FileEraseResult::ReadFailed, GetLastError());
    }
    if (standard.NumberOfLinks > 1) return refusal(FileEraseResult::WriteFailed, common::texts::hardLinksReason);
    return HeldItem(ItemKind::File, std::move(look.entry));
}

bool leadsElsewhere(std::wstring_view path, EraseRun& run) {
    const Look look = lookInHeldFolder(toLongPath(path), {}, run);
    return look.ended == LookStep::Elsewhere;
}

Outcome<HeldItem> checkFolder(const std::wstring& longPath, const FileIdentity& captured, EraseRun& run) {
    if (captured.nothingThere) return refusal(FileEraseResult::WriteFailed, common::texts::replacedReason);
    if (isProtectedPath(withoutLongPrefix(longPath))) {
        return refusal(FileEraseResult::WriteFailed, common::texts::protectedReason);
    }
    Look look = lookInHeldFolder(longPath, {RelativeOpen::FolderLook, Wanted::Folder, true, false},
                                 run);
    switch (look.ended) {
        case LookStep::Name:
            // A drive's root is never removed.
            return refusal(FileEraseResult::NotSupported, common::texts::protectedReason);
        case LookStep::Kind:
            // An entry listed twice (the first one removed it), or a file is
            // there now.
            return refusal(FileEraseResult::WriteFailed, common::texts::replacedReason);
        case LookStep::Elsewhere: {
            // A folder that opens somewhere else than in its parent is either
            // the root of a drive of its own, which Wine names by that drive,
            // or a unix link that Wine followed although asked not to; only
            // the parent's listing shows the link, as a reparse point. Neither
            // a link nor what it leads to is touched.
            const DWORD listed = itemAttributes(longPath);
            if (listed == INVALID_FILE_ATTRIBUTES || (listed & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
                return refusal(FileEraseResult::WriteFailed, common::texts::linkElsewhereReason);
            }
            break;
        }
        case LookStep::Done:
            break;
        default:
            return refusalAsLooked(look);
    }
    // Read as the capture read it, with the facts of the folder its name is in.
    look.entry.identity = readIdentity(look.entry.handle.get(), look.entry.folder->volume());
    // A folder that is not the one captured under its name (renamed away and
    // another put in its place) stays.
    if (!isWhatWasChosen(look.entry.identity, captured)) {
        return refusal(FileEraseResult::WriteFailed, common::texts::replacedReason);
    }
    const bool link = reparseKindOf(look.tag) == ReparseKind::Link;
    // A link goes whatever its target holds; a folder (also one whose reparse
    // point keeps its own data) only when empty.
    if (!link && !listsNothing(look.entry.handle.get())) {
        return systemFailure(FileEraseResult::WriteFailed, ERROR_DIR_NOT_EMPTY);
    }
    return HeldItem(link ? ItemKind::Link : ItemKind::Folder, std::move(look.entry));
}

}  // namespace engine
