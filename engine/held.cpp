#include "engine/held.h"

#include <winternl.h>

#include <vector>

#include "common/system_text.h"
#include "common/texts.h"
#include "engine/handles.h"
#include "engine/names.h"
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

bool writeAttributeWord(HANDLE item, DWORD word) {
    FILE_BASIC_INFO basic{};  // times of 0 stay as they are
    basic.FileAttributes = (word & settableAttributes) != 0 ? word & settableAttributes : FILE_ATTRIBUTE_NORMAL;
    return seam::calls.changeItem(item, FileBasicInfo, &basic, sizeof(basic));
}

}  // namespace

HeldItem::HeldItem(ItemKind kind, CheckedEntry entry)
    : kind_(kind),
      folder_(std::move(entry.folder)),
      item_(std::move(entry.handle)),
      name_(std::move(entry.name)),
      index_(entry.index),
      identity_(std::move(entry.identity)),
      attributes_(entry.attributes),
      placeKnown_(entry.placeKnown),
      finalPath_(std::move(entry.finalPath)) {}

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

HeldItem::~HeldItem() { putAttributesBack(); }

void HeldItem::putAttributesBack() noexcept {
    // Also what a failure on the way (memory run out) leaves: a handle that
    // was moved to another item leaves nothing to do here.
    if (!attributesChanged_ || !attributeWriter_) return;
    (void)writeAttributeWord(attributeWriter_.get(), attributes_);
    attributesChanged_ = false;
}

Outcome<FileWriter::Sizes> HeldItem::openForWriting(bool readData) {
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
    common::UniqueFile opened;
    if (!reachedElsewhere_) opened = reopenChecked(access, 0, 0);
    const DWORD openError = opened ? ERROR_SUCCESS : GetLastError();
    if (opened) writer_.emplace(FileWriter(std::move(opened)));
    FileWriter::Sizes sizes;
    Failure failure;
    if (reachedElsewhere_) {
        failure = refusal(FileEraseResult::WriteFailed, common::texts::replacedReason);
    } else if (!writer_) {
        failure = systemFailure(FileEraseResult::WriteFailed, openError);
        if (openError == ERROR_SHARING_VIOLATION) failure.reason = common::texts::inUseReason;
    } else if (!writer_->readSizes(sizes)) {
        failure = systemFailure(FileEraseResult::ReadFailed, GetLastError());
    } else if (sizes.links > 1) {
        // Read again now that nobody else can open it.
        failure = refusal(FileEraseResult::WriteFailed, common::texts::hardLinksReason);
    } else {
        return sizes;
    }
    writer_.reset();
    putAttributesBack();
    return failure;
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
    if (writer_ || remover_) return true;
    const DWORD share = kind_ == ItemKind::Link ? shareAll : FILE_SHARE_READ | FILE_SHARE_WRITE;
    if (!reachedElsewhere_) {
        remover_ = reopenChecked(DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, share,
                                 FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS);
    }
    if (remover_) return true;
    error = GetLastError();
    return false;
}

HANDLE HeldItem::removalHandle() const noexcept { return writer_ ? writer_->file_.get() : remover_.get(); }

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
        if (relative && folder_->relativeRenameRefused_) continue;
        const std::wstring& name = relative ? newName : ntPath;
        std::vector<std::uint8_t> record(sizeof(FILE_RENAME_INFO) + name.size() * sizeof(wchar_t));
        auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(record.data());
        rename->ReplaceIfExists = FALSE;  // an item under the new name is never replaced
        rename->RootDirectory = relative ? folder_->handle() : nullptr;
        rename->FileNameLength = static_cast<DWORD>(name.size() * sizeof(wchar_t));
        name.copy(rename->FileName, name.size());
        if (seam::calls.changeItem(removalHandle(), FileRenameInfo, rename, static_cast<DWORD>(record.size()))) {
            name_ = newName;
            return true;
        }
        if (GetLastError() != ERROR_INVALID_PARAMETER) return false;
        if (relative) folder_->relativeRenameRefused_ = true;
    }
    return false;
}

Outcome<void> HeldItem::scrambleAndRemove() {
    DWORD error = ERROR_SUCCESS;
    if (!openForRemoval(error)) {
        if (!reachedElsewhere_) return stays(systemFailure(FileEraseResult::WriteFailed, error));
        // Nothing was done to it but what its checks allowed: it is handed
        // back as found.
        putAttributesBack();
        return stays(refusal(FileEraseResult::WriteFailed, common::texts::replacedReason));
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
        if (leads == NameLeads::Elsewhere) {
            return stays(refusal(FileEraseResult::WriteFailed, common::texts::folderChangedText));
        }
        // A name that cannot be looked up (a drive that fails) is not renamed;
        // the removal through the handle needs no name.
        if (leads == NameLeads::Unknown) break;
        // A failed rename is not worth reporting; the next one draws afresh.
        // Only a rename that was made can have gone elsewhere.
        if (renameTo(randomNameOtherThan(name_.size(), name_))) leads = whereNameLeads();
    }
    if (leads == NameLeads::Elsewhere) {
        return stays(refusal(FileEraseResult::WriteFailed, common::texts::folderChangedText));
    }
    // POSIX semantics, where the volume has them, take the name away at once,
    // even while another program holds the item with delete sharing.
    DispositionEx posix;
    posix.flags = dispositionDelete | dispositionPosixSemantics | dispositionIgnoreReadOnly;
    const bool posixTaken = !folder_->posixRemovalRefused_ &&
                            seam::calls.changeItem(removalHandle(), fileDispositionInfoEx, &posix, sizeof(posix));
    if (!posixTaken) {
        if (!folder_->posixRemovalRefused_) {
            const DWORD code = GetLastError();
            folder_->posixRemovalRefused_ = code == ERROR_INVALID_PARAMETER || code == ERROR_NOT_SUPPORTED ||
                                           code == ERROR_INVALID_FUNCTION;
        }
        FILE_DISPOSITION_INFO plain{};
        plain.DeleteFile = TRUE;
        if (!seam::calls.changeItem(removalHandle(), FileDispositionInfo, &plain, sizeof(plain))) {
            return stays(systemFailure(FileEraseResult::WriteFailed, GetLastError()));
        }
    }
    // The removal happens as the last handle closes.
    writer_.reset();
    remover_.reset();
    attributeWriter_.reset();
    item_.reset();
    return confirmGone();
}

Outcome<void> HeldItem::stays(Failure failure) {
    writer_.reset();
    remover_.reset();
    // A folder is handed back as found. A file's data is overwritten by now:
    // its old attributes would only stand in the way of deleting what is left.
    if (kind_ == ItemKind::Folder) {
        putAttributesBack();
    } else {
        keepAttributesCleared();
    }
    return failure;
}

Outcome<void> HeldItem::confirmGone() const {
    // A removal can report success and leave the name (a delete that another
    // program's handle keeps pending; under Wine an unlink that fails as the
    // handle closes): only a name that is really gone counts.
    DWORD code = ERROR_SUCCESS;
    NTSTATUS result = 0;
    const common::UniqueFile stillThere =
        openRelative(folder_->handle(), name_, RelativeOpen::ItemLook, code, &result);
    if (!stillThere) {
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return {};
        if (result == statusDeletePending) {
            return Failure{FileEraseResult::WriteFailed, code, common::texts::removalPendingText};
        }
        return systemFailure(FileEraseResult::WriteFailed, code);
    }
    std::uint64_t index = 0;
    // Something else under the name since (its index differs) means this item
    // is gone.
    if (readFileIndex(stillThere.get(), index) && index != index_) return {};
    // The name simply stayed.
    return Failure{FileEraseResult::WriteFailed, ERROR_SUCCESS, {}};
}

}  // namespace engine
