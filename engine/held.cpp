#include "engine/held.h"

#include <winternl.h>

#include <vector>

#include "common/texts.h"
#include "engine/handles.h"
#include "engine/inspect.h"
#include "engine/names.h"
#include "engine/overwrite.h"
#include "engine/paths.h"
#include "engine/scramble.h"
#include "engine/seam.h"

namespace engine {

namespace {

// Attributes that stand in the way of an exclusive write open or a removal.
constexpr DWORD attributesInTheWay = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
// The attributes a handle can set; the others (folder, sparse, compressed,
// reparse point, encrypted) belong to the file system.
constexpr DWORD settableAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                     FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_OFFLINE |
                                     FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

using common::texts::folderReason;
using common::texts::hardLinksReason;
using common::texts::inUseReason;
using common::texts::onlineOnlyReason;
using common::texts::protectedReason;
using common::texts::unknownPlaceReason;
// Under Wine a rename through a handle goes by the name the item had when it
// was opened, and a folder on the way may have been replaced since; the
// renames stop rather than rename whatever that name leads to now.
using common::texts::folderChangedText;
using common::texts::removalPendingText;

// FileDispositionInfoEx and its flags, declared by the headers only for
// programs that need Windows 10.
constexpr auto fileDispositionInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
constexpr DWORD dispositionDelete = 0x1;
constexpr DWORD dispositionPosixSemantics = 0x2;
constexpr DWORD dispositionIgnoreReadOnly = 0x10;
struct DispositionEx {
    DWORD flags = 0;
};

constexpr NTSTATUS statusDeletePending = static_cast<NTSTATUS>(0xC0000056);
constexpr ULONG openItemOptions = FILE_OPEN_REPARSE_POINT | FILE_OPEN_FOR_BACKUP_INTENT;

bool writeAttributeWord(HANDLE item, DWORD word) {
    FILE_BASIC_INFO basic{};  // times of 0 stay as they are
    basic.FileAttributes = (word & settableAttributes) != 0 ? word & settableAttributes : FILE_ATTRIBUTE_NORMAL;
    return seam::calls.setInformation(item, FileBasicInfo, &basic, sizeof(basic));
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

std::optional<HeldItem> refuse(Refusal& refusal, FileEraseResult result, std::wstring reason) {
    refusal.result = result;
    refusal.reason = std::move(reason);
    return std::nullopt;
}

}  // namespace

bool HeldFolder::hold(const std::wstring& longPath, DWORD& error) {
    release();
    constexpr DWORD access = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
    // Without delete sharing: on Windows the folder can then be neither
    // renamed nor replaced while it is held.
    handle_.reset(CreateFileW(longPath.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!handle_ && GetLastError() == ERROR_SHARING_VIOLATION) {
        // Another program holds it with delete access. It is still held for
        // the opens relative to it, which go through the folder object,
        // wherever its name then leads.
        handle_.reset(CreateFileW(longPath.c_str(), access, shareAll, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    }
    if (!handle_) {
        error = GetLastError();
        return false;
    }
    longPath_ = longPath;
    if (!finalPathOf(handle_.get(), finalPath_)) finalPath_.clear();
    return true;
}

void HeldFolder::release() noexcept {
    relativeRenameRefused = false;
    posixRemovalRefused = false;
    handle_.reset();
    longPath_.clear();
    finalPath_.clear();
    volume_ = VolumeFacts{};
    volumeRead_ = false;
    identity_ = FileIdentity{};
    identityRead_ = false;
}

const VolumeFacts& HeldFolder::volume() {
    if (!volumeRead_) {
        volume_ = volumeFactsOf(handle_.get());
        volumeRead_ = true;
    }
    return volume_;
}

const FileIdentity& HeldFolder::identity() {
    if (!identityRead_) {
        // Read as a capture reads the folder of a name it is handed.
        identity_ = readIdentity(handle_.get(), volume());
        identityRead_ = true;
    }
    return identity_;
}

HeldFolder* EraseRun::holdFolder(const std::wstring& longPath, DWORD& error) {
    if (folder && folder.longPath() == longPath) return &folder;
    return folder.hold(longPath, error) ? &folder : nullptr;
}

EraseRun startEraseRun() {
    EraseRun run;
    run.checks = startRunChecks();
    return run;
}

void HeldItem::clearAttributesInTheWay() {
    // A link's own word is cleared whatever it reads: some systems refuse to
    // remove a read-only link, and the word read may be its target's.
    if ((attributes_ & attributesInTheWay) == 0 && kind_ != ItemKind::Link) return;
    if (!attributeWriter_) {
        attributeWriter_ = reopenChecked(FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, shareAll,
                                         FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS);
    }
    if (attributeWriter_ && writeAttributeWord(attributeWriter_.get(), attributes_ & ~attributesInTheWay)) {
        attributesChanged_ = true;
    }
}

void HeldItem::putAttributesBack() noexcept {
    if (!attributesChanged_) return;
    (void)writeAttributeWord(attributeWriter_.get(), attributes_);
    attributesChanged_ = false;
}

bool HeldItem::openForWriting(bool readData, FILE_STANDARD_INFO& standard, Refusal& refusal) {
    const DWORD access = GENERIC_WRITE | DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES |
                         (readData ? FILE_READ_DATA : 0);
    // No sharing: from here until its removal no other program can open the
    // file, and one that holds it already makes the open fail. Reopened from
    // the checked handle, so it is the file checked: no name is looked up.
    // A file that keeps its data through a reparse point (deduplicated,
    // compressed by WOF, a cloud file whose data is here) is opened through
    // the driver that keeps it, as any program opens it.
    // A reopen that reaches another object is refused: a file that became a
    // link since its checks is followed, and under Wine the reopen goes by
    // the name the checked handle was opened by, wherever it leads now.
    if (!reachedElsewhere_) writer_ = reopenChecked(access, 0, 0);
    if (reachedElsewhere_) {
        refusal = {FileEraseResult::WriteFailed, replacedReason};
    } else if (!writer_) {
        const DWORD code = GetLastError();
        refusal = {FileEraseResult::WriteFailed,
                   code == ERROR_SHARING_VIOLATION ? std::wstring(inUseReason) : systemErrorText(code)};
    } else if (!GetFileInformationByHandleEx(writer_.get(), FileStandardInfo, &standard, sizeof(standard))) {
        refusal = {FileEraseResult::ReadFailed, systemErrorText(GetLastError())};
    } else if (standard.NumberOfLinks > 1) {
        // Read again now that nobody else can open it.
        refusal = {FileEraseResult::WriteFailed, hardLinksReason};
    } else {
        return true;
    }
    writer_.reset();
    putAttributesBack();
    return false;
}

bool HeldItem::volumeKeepsStreams() const { return folder_->volume().namedStreams; }

common::UniqueFile HeldItem::reopenChecked(DWORD access, DWORD share, DWORD flags) {
    common::UniqueFile reopened(seam::calls.reopen(item_.get(), access, share, flags));
    if (!reopened || reachesChecked(reopened.get())) return reopened;
    reachedElsewhere_ = true;
    return {};
}

bool HeldItem::reachesChecked(HANDLE reopened) const {
    std::uint64_t index = 0;
    if (!readFileIndex(reopened, index) || index != index_) return false;
    // Its index and where it lies: the final path names the volume as well,
    // and reading it costs a fraction of what asking the volume for its
    // serial number costs under Wine, which answers that through its mount
    // manager. Two tmpfs mounts number their files alike; only the place
    // tells their files apart.
    if (placeKnown_) {
        std::wstring finalPath;
        return finalPathOf(reopened, finalPath) && samePath(finalPath, finalPath_);
    }
    // Where the place cannot be read (a folder that is a drive's root under
    // Wine, a path longer than Wine names), its identity is read as it was
    // at the check.
    return identity_.known && readIdentity(reopened, folder_->volume()) == identity_;
}

bool HeldItem::openForRemoval(DWORD& error) {
    if (writer_) return true;
    const DWORD share = kind_ == ItemKind::Link ? shareAll : FILE_SHARE_READ | FILE_SHARE_WRITE;
    if (!reachedElsewhere_) {
        writer_ = reopenChecked(DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, share,
                                FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS);
    }
    if (writer_) return true;
    error = GetLastError();
    return false;
}

HeldItem::NameLeads HeldItem::whereNameLeads() const {
    // Looked up by the folder's path, as the rename that may follow goes
    // under Wine (by the name it recorded at the open, whatever a folder on
    // the way became since); on Windows the rename goes relative to the held
    // folder, and a name that no longer leads here only stops it early.
    const common::UniqueFile now = openItemItself(toLongPath(joinPath(folder_->longPath(), name_)));
    if (!now) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? NameLeads::Elsewhere
                                                                              : NameLeads::Unknown;
    }
    std::uint64_t index = 0;
    if (!readFileIndex(now.get(), index)) return NameLeads::Unknown;
    if (index != index_) return NameLeads::Elsewhere;
    if (!placeKnown_) {
        return readIdentity(now.get(), folder_->volume()) == identity_ ? NameLeads::Here : NameLeads::Elsewhere;
    }
    // The same number on another volume, put in its place, would pass the
    // index: where the object lies tells them apart.
    std::wstring finalPath;
    if (!finalPathOf(now.get(), finalPath)) return NameLeads::Unknown;
    std::wstring realName;
    return isEntryOf(folder_->handle(), folder_->longPath(), folder_->finalPath(), finalPath, name_, index_, realName)
               ? NameLeads::Here
               : NameLeads::Elsewhere;
}

bool HeldItem::renameTo(const std::wstring& newName) {
    // The new name relative to the held folder: the item is renamed within
    // the folder held, whatever path leads to it now. Wine refuses the
    // folder handle (ERROR_INVALID_PARAMETER); its full path is taken then,
    // just confirmed to lead to the item.
    const std::wstring ntPath = L"\\??\\" + joinPath(withoutLongPrefix(folder_->longPath()), newName);
    for (const bool relative : {true, false}) {
        if (relative && folder_->relativeRenameRefused) continue;
        const std::wstring& name = relative ? newName : ntPath;
        std::vector<std::uint8_t> record(sizeof(FILE_RENAME_INFO) + name.size() * sizeof(wchar_t));
        auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(record.data());
        rename->ReplaceIfExists = FALSE;  // an item under the new name is never replaced
        rename->RootDirectory = relative ? folder_->handle() : nullptr;
        rename->FileNameLength = static_cast<DWORD>(name.size() * sizeof(wchar_t));
        name.copy(rename->FileName, name.size());
        if (seam::calls.setInformation(writer_.get(), FileRenameInfo, rename, static_cast<DWORD>(record.size()))) {
            name_ = newName;
            return true;
        }
        if (GetLastError() != ERROR_INVALID_PARAMETER) return false;
        if (relative) folder_->relativeRenameRefused = true;
    }
    return false;
}

Removal HeldItem::scrambleAndRemove() {
    DWORD error = ERROR_SUCCESS;
    if (!openForRemoval(error)) {
        if (!reachedElsewhere_) return stays(systemErrorText(error));
        // Nothing was done to it but what its checks allowed: it is handed
        // back as found.
        putAttributesBack();
        Removal removal = stays(replacedReason);
        removal.replaced = true;
        return removal;
    }
    // A link is removed as it is: its name hides nothing of what it leads to.
    // Before the first rename, and after each one, the item's name in its
    // folder must lead to it, by its number and by where it lies: under Wine
    // a rename goes by path, and a folder on the way swapped meanwhile sends
    // it elsewhere (a protected item given a random name, or moved out of its
    // folder). The renames stop at the first that did, and the removal is
    // left: it too would go by that path. Before the first one the name is
    // the one the user chose, for which another program could have prepared
    // a file of the same number on another volume.
    NameLeads leads = kind_ == ItemKind::Link ? NameLeads::Here : whereNameLeads();
    for (int i = 0; kind_ != ItemKind::Link && i < renameCount; ++i) {
        if (leads == NameLeads::Elsewhere) return stays(folderChangedText);
        // A name that cannot be looked up (a drive that fails) is not renamed;
        // the removal through the handle needs no name.
        if (leads == NameLeads::Unknown) break;
        // A failed rename is not worth reporting; the next one draws afresh.
        // Only a rename that was made can have gone elsewhere.
        if (renameTo(randomNameOtherThan(name_.size(), name_))) leads = whereNameLeads();
    }
    if (leads == NameLeads::Elsewhere) return stays(folderChangedText);
    // POSIX semantics, where the volume has them, take the name away at once,
    // even while another program holds the item with delete sharing.
    DispositionEx posix;
    posix.flags = dispositionDelete | dispositionPosixSemantics | dispositionIgnoreReadOnly;
    const bool posixTaken = !folder_->posixRemovalRefused &&
                            seam::calls.setInformation(writer_.get(), fileDispositionInfoEx, &posix, sizeof(posix));
    if (!posixTaken) {
        if (!folder_->posixRemovalRefused) {
            const DWORD code = GetLastError();
            folder_->posixRemovalRefused = code == ERROR_INVALID_PARAMETER || code == ERROR_NOT_SUPPORTED ||
                                           code == ERROR_INVALID_FUNCTION;
        }
        FILE_DISPOSITION_INFO plain{};
        plain.DeleteFile = TRUE;
        if (!seam::calls.setInformation(writer_.get(), FileDispositionInfo, &plain, sizeof(plain))) {
            return stays(systemErrorText(GetLastError()));
        }
    }
    // The removal happens as the last handle closes.
    writer_.reset();
    attributeWriter_.reset();
    item_.reset();
    return confirmGone();
}

Removal HeldItem::stays(std::wstring failure) {
    writer_.reset();
    // A folder is handed back as found. A file's data is overwritten by now:
    // its old attributes would only stand in the way of deleting what is left.
    if (kind_ == ItemKind::Folder) putAttributesBack();
    Removal removal;
    removal.failure = std::move(failure);
    return removal;
}

Removal HeldItem::confirmGone() const {
    // A removal can report success and leave the name (a delete that another
    // program's handle keeps pending; under Wine an unlink that fails as the
    // handle closes): only a name that is really gone counts.
    Removal removal;
    DWORD code = ERROR_SUCCESS;
    NTSTATUS result = 0;
    const common::UniqueFile stillThere =
        openRelative(folder_->handle(), name_, FILE_READ_ATTRIBUTES, shareAll, openItemOptions, code, &result);
    if (!stillThere) {
        removal.removed = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
        if (!removal.removed) {
            removal.failure = result == statusDeletePending ? std::wstring(removalPendingText) : systemErrorText(code);
        }
        return removal;
    }
    std::uint64_t index = 0;
    // Something else under the name since (its index differs) means this item
    // is gone.
    removal.removed = readFileIndex(stillThere.get(), index) && index != index_;
    return removal;
}

std::optional<HeldItem> checkFile(std::wstring_view path, const Captured& captured, EraseRun& run,
                                  Refusal& refusal) {
    // Asked before anything touches the path, so it answers even for a path
    // that does not exist.
    if (isProtectedPath(withoutLongPrefix(path))) return refuse(refusal, FileEraseResult::WriteFailed, protectedReason);
    const std::wstring longPath = toLongPath(path);
    const std::wstring folderPath = parentFolderOf(longPath);
    const std::wstring name = leafNameOf(longPath);
    // A root is a folder; a path without a root (never sent by the host)
    // names no file in a folder either.
    if (name.empty()) return refuse(refusal, FileEraseResult::NotSupported, folderReason);

    DWORD error = ERROR_SUCCESS;
    HeldItem held;
    held.folder_ = run.holdFolder(folderPath, error);
    if (held.folder_ == nullptr) {
        // The file's own open would say the path is missing, not the file:
        // holding its folder failed on the folder's name.
        if (error == ERROR_FILE_NOT_FOUND) error = ERROR_PATH_NOT_FOUND;
        return refuse(refusal, FileEraseResult::NotFound, systemErrorText(error));
    }
    HeldFolder& folder = *held.folder_;
    held.item_ = openRelative(folder.handle(), name, FILE_READ_ATTRIBUTES, shareAll, openItemOptions, error);
    if (!held.item_) return refuse(refusal, FileEraseResult::NotFound, systemErrorText(error));
    const HANDLE item = held.item_.get();

    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!seam::calls.attributeTagInfo(item, FileAttributeTagInfo, &tag, sizeof(tag))) {
        return refuse(refusal, FileEraseResult::ReadFailed, systemErrorText(GetLastError()));
    }
    held.attributes_ = tag.FileAttributes;
    // Before the link test, so that a link to a folder is refused too.
    if (held.attributes_ & FILE_ATTRIBUTE_DIRECTORY) return refuse(refusal, FileEraseResult::NotSupported, folderReason);

    std::wstring finalPath;
    const bool finalPathRead = finalPathOf(item, finalPath);
    const DWORD finalPathError = finalPathRead ? ERROR_SUCCESS : GetLastError();
    switch (whereaboutsOf(finalPathRead ? finalPath : std::wstring(), folder.longPath(), run.checks)) {
        case Whereabouts::Protected:
            return refuse(refusal, FileEraseResult::WriteFailed, protectedReason);
        case Whereabouts::Unknown:
            // Neither its final path nor the folders on its way can be read:
            // its spelling alone is what an alias defeats.
            return refuse(refusal, FileEraseResult::ReadFailed, unknownPlaceReason + systemErrorText(finalPathError));
        case Whereabouts::Ordinary:
            break;
    }
    held.name_ = name;
    if (!readFileIndex(item, held.index_)) {
        return refuse(refusal, FileEraseResult::ReadFailed, systemErrorText(ERROR_INVALID_FUNCTION));
    }
    if (finalPathRead && !folder.finalPath().empty()) {
        held.placeKnown_ = isEntryOf(folder.handle(), folder.longPath(), folder.finalPath(), finalPath, name,
                                     held.index_, held.name_);
        if (!held.placeKnown_) return refuse(refusal, FileEraseResult::WriteFailed, linkElsewhereReason);
        held.finalPath_ = std::move(finalPath);
    }
    // An entry of the folder lies on the folder's volume, read once for the
    // folder, as the capture read it. Where the place cannot be read (a path
    // longer than Wine names), the folder's facts decide all the same: the
    // capture took them so.
    held.identity_ = readIdentity(item, folder.volume());
    // Also when nothing was there when it was handed over: whatever is there
    // now was never chosen.
    // The folder too: one replaced between the hand-overs of its names (by a
    // link elsewhere) leads the later names to what was never chosen.
    if (!isWhatWasChosen(held.identity_, captured.item) || captured.folder.nothingThere ||
        (captured.folder.known && folder.identity() != captured.folder)) {
        return refuse(refusal, FileEraseResult::WriteFailed, replacedReason);
    }
    // Opening it for writing would first fetch its data from elsewhere (a
    // download, a tape) only to overwrite it; its old copy stays there.
    if (held.attributes_ & onlineOnlyAttributes) return refuse(refusal, FileEraseResult::WriteFailed, onlineOnlyReason);
    // A link is removed through this handle and never written: the checks
    // above, on the link itself, are all it gets. Any other reparse point
    // keeps the file's data and is erased like any file.
    if (reparseKindOf(tag) == ReparseKind::Link) {
        held.kind_ = ItemKind::Link;
        return held;
    }
    // A file that is still reachable under another name is refused: erasing
    // this one would destroy what the user did not choose, and removing it
    // would not free the data anyway.
    FILE_STANDARD_INFO standard{};
    if (!GetFileInformationByHandleEx(item, FileStandardInfo, &standard, sizeof(standard))) {
        return refuse(refusal, FileEraseResult::ReadFailed, systemErrorText(GetLastError()));
    }
    if (standard.NumberOfLinks > 1) return refuse(refusal, FileEraseResult::WriteFailed, hardLinksReason);
    held.kind_ = ItemKind::File;
    return held;
}

bool leadsElsewhere(std::wstring_view path, EraseRun& run) {
    const std::wstring longPath = toLongPath(path);
    const std::wstring name = leafNameOf(longPath);
    if (name.empty()) return false;
    DWORD error = ERROR_SUCCESS;
    HeldFolder* folder = run.holdFolder(parentFolderOf(longPath), error);
    if (folder == nullptr || folder->finalPath().empty()) return false;
    const common::UniqueFile item =
        openRelative(folder->handle(), name, FILE_READ_ATTRIBUTES, shareAll, openItemOptions, error);
    std::wstring finalPath;
    std::wstring realName;
    std::uint64_t index = 0;
    return item && finalPathOf(item.get(), finalPath) && readFileIndex(item.get(), index) &&
           !isEntryOf(folder->handle(), folder->longPath(), folder->finalPath(), finalPath, name, index, realName);
}

std::optional<HeldItem> checkFolder(const std::wstring& longPath, const FileIdentity& captured, EraseRun& run) {
    if (captured.nothingThere || isProtectedPath(withoutLongPrefix(longPath))) return std::nullopt;
    const std::wstring folderPath = parentFolderOf(longPath);
    const std::wstring name = leafNameOf(longPath);
    // A root, or a path without one.
    if (name.empty()) return std::nullopt;

    DWORD error = ERROR_SUCCESS;
    HeldItem held;
    held.folder_ = run.holdFolder(folderPath, error);
    if (held.folder_ == nullptr) return std::nullopt;
    HeldFolder& parent = *held.folder_;
    held.item_ = openRelative(parent.handle(), name, FILE_READ_ATTRIBUTES | FILE_LIST_DIRECTORY, shareAll,
                              openItemOptions, error);
    if (!held.item_) return std::nullopt;
    const HANDLE item = held.item_.get();
    FILE_ATTRIBUTE_TAG_INFO tag{};
    // Also an entry listed twice: the first one removed it, or a file is
    // there now.
    if (!seam::calls.attributeTagInfo(item, FileAttributeTagInfo, &tag, sizeof(tag)) ||
        (tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return std::nullopt;
    }
    held.attributes_ = tag.FileAttributes;
    held.name_ = name;
    if (!readFileIndex(item, held.index_)) return std::nullopt;

    std::wstring finalPath;
    const bool finalPathRead = finalPathOf(item, finalPath);
    if (finalPathRead && !parent.finalPath().empty()) {
        held.placeKnown_ = isEntryOf(parent.handle(), parent.longPath(), parent.finalPath(), finalPath, name,
                                     held.index_, held.name_);
        // A folder that opens somewhere else than in its parent is either the
        // root of a drive of its own, which Wine names by that drive, or a
        // unix link that Wine followed although asked not to; only the
        // parent's listing shows the link, as a reparse point. Neither a
        // link nor what it leads to is touched.
        if (!held.placeKnown_) {
            const DWORD listed = itemAttributes(longPath);
            if (listed == INVALID_FILE_ATTRIBUTES || (listed & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return std::nullopt;
        } else {
            held.finalPath_ = finalPath;
        }
    }
    // A folder that is not the one captured under its name (renamed away and
    // another put in its place) stays. Read as the capture read it, with the
    // facts of the folder its name is in.
    held.identity_ = readIdentity(item, parent.volume());
    if (!isWhatWasChosen(held.identity_, captured)) return std::nullopt;
    // The way walked includes the folder itself: a link to a protected
    // folder stays too (removing only the link would be harmless, but its
    // name tells nothing of what it is).
    if (whereaboutsOf(finalPathRead ? finalPath : std::wstring(), longPath, run.checks) != Whereabouts::Ordinary) {
        return std::nullopt;
    }
    const bool link = reparseKindOf(tag) == ReparseKind::Link;
    // A link goes whatever its target holds; a folder (also one whose reparse
    // point keeps its own data) only when empty.
    if (!link && !listsNothing(item)) return std::nullopt;
    held.kind_ = link ? ItemKind::Link : ItemKind::Folder;
    return held;
}

}  // namespace engine
