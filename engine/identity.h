#pragma once
// Which file or folder a name reaches: its identity, read one way at the
// hand-over, for the protected folders and at the erase, so that two reads of
// one object compare equal and reads of two objects do not, whatever names
// reached them.

#include <windows.h>

#include <compare>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "common/handle.h"

namespace engine {

// How an identity was read; the volume an item lies on decides it. Numbers
// read different ways mean different things, so identities of two forms
// never compare equal.
enum class IdentityForm : std::uint8_t {
    // NTFS (and every volume Wine shows): the volume's serial number and the
    // file's 64-bit index, which NTFS never gives two existing files.
    FileIndex,
    // FAT, FAT32, exFAT: the index is the position of the file's entry in its
    // folder, given to the next file created there once this one is deleted;
    // the creation time tells the two apart.
    FileIndexAndCreation,
    // Any other volume (ReFS, whose IDs need 128 bits, and unknown ones):
    // FILE_ID_INFO, the 64-bit serial number and the 128-bit file ID.
    FileIdInfo,
    // A volume that gives no FILE_ID_INFO: BY_HANDLE_FILE_INFORMATION.
    HandleInformation,
};

// What was found under a name when it was handed over.
struct FileIdentity {
    // An object was there and its identity read: the same object must be
    // there when it is erased.
    bool known = false;
    // Nothing was there: whatever is there at the erase was put there since.
    // Neither flag: nothing was asked (the engine called on its own) or the
    // object could not be read; no check then.
    bool nothingThere = false;
    IdentityForm form = IdentityForm::FileIndex;
    std::uint64_t volumeSerial = 0;
    std::uint64_t fileIdLow = 0;
    std::uint64_t fileIdHigh = 0;
    std::int64_t creationTime = 0;  // FileIndexAndCreation only
    friend auto operator<=>(const FileIdentity&, const FileIdentity&) = default;
};

// What cannot change within a volume: how identities of items on it are read,
// and its serial number for the forms that take it from the volume.
struct VolumeFacts {
    IdentityForm form = IdentityForm::FileIdInfo;
    std::uint32_t serial = 0;
};

// Asks the volume the handle lies on. Under Wine this goes to its mount
// manager, by far the dearest call here, hence read once per folder. A volume
// that does not answer has its items read through FILE_ID_INFO.
VolumeFacts volumeFactsOf(HANDLE item);

// The identity of whatever the handle reached, read as its volume calls for;
// unknown when it cannot be read.
FileIdentity readIdentity(HANDLE item, const VolumeFacts& volume);

// Opens the item itself (a file or a folder), never what a link in its last
// component leads to, with no data access and full sharing: it changes
// nothing, recalls nothing and no other opener is refused meanwhile. Empty
// with the error in GetLastError when it cannot be opened.
common::UniqueFile openItemItself(const std::wstring& longPath);

// Opens a folder as spelled, links in it followed, the same way: what its
// files really lie in.
common::UniqueFile openFolderAsSpelled(const std::wstring& longPath);

// A folder opened as spelled: its volume, and its own identity (read with
// the facts of its own volume).
struct FolderFacts {
    bool opened = false;
    VolumeFacts volume;
    FileIdentity identity;
};

// The folders one capture or one run has met, by their long path as spelled,
// each opened once: a tree costs one open per folder, not per file.
struct FoldersMet {
    std::map<std::wstring, FolderFacts> byPath;
};

// The folder's facts (long form, as spelled), read on first use.
const FolderFacts& folderFacts(const std::wstring& longFolder, FoldersMet& met);

// The identity of the item the handle reached (opened by openItemItself at
// longPath), read with the facts of the folder that holds it: an item lies on
// the volume of the folder its name is in.
FileIdentity itemIdentity(HANDLE item, const std::wstring& longPath, FoldersMet& met);

// The identity of whatever the path (plain or long form) names now, as a
// capture records it: nothingThere when no object is there.
FileIdentity captureIdentity(std::wstring_view path, FoldersMet& met);
// The same for one path on its own.
FileIdentity captureIdentity(std::wstring_view path);

}  // namespace engine
