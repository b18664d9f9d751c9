#pragma once
// Which file or folder a handle reached: its identity, read one way at the
// hand-over and at the erase, so that two reads of one object compare equal
// and reads of two objects do not, whatever names reached them.

#include <windows.h>

#include <compare>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>

namespace engine {

// How an identity was read; the volume an item lies on decides it. Numbers
// read different ways mean different things, so identities of two forms
// never compare equal.
enum class IdentityForm : std::uint8_t {
    // NTFS (and every volume Wine shows): the volume's serial number and the
    // file's 64-bit index, which NTFS never gives two existing files.
    FileIndex,
    // FAT, FAT32, exFAT: the index is the position of the file's entry in its
    // folder, given to the next file created there once this one is deleted.
    // The creation time tells the two apart, except that Windows gives a
    // name created again in the same folder within seconds its old creation
    // time back; the last write time and the size tell them apart then.
    FileIndexAndTimes,
    // Any other volume (ReFS, whose IDs need 128 bits, and unknown ones):
    // FILE_ID_INFO, the 64-bit serial number and the 128-bit file ID.
    FileIdInfo,
    // A volume that gives no FILE_ID_INFO: BY_HANDLE_FILE_INFORMATION.
    HandleInformation,
};

// What was found under a name when it was handed over, or what a handle
// reached.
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
    std::int64_t creationTime = 0;   // FileIndexAndTimes only
    std::int64_t lastWriteTime = 0;  // FileIndexAndTimes only
    std::int64_t size = 0;           // FileIndexAndTimes only
    // A volume without a serial number (Wine shows every tmpfs as 0, and
    // numbers files on each from the same start) cannot tell its files from
    // another such volume's: where the object lies does. Empty otherwise, or
    // when it cannot be read.
    std::wstring finalPath;
    friend auto operator<=>(const FileIdentity&, const FileIdentity&) = default;
};

// What a capture found under a name: the object, and the folder its name was
// in. A folder replaced between the hand-overs of two of its names (by a link
// elsewhere) is told by the second.
struct Captured {
    FileIdentity item;
    FileIdentity folder;
};

// What cannot change within a volume: how identities of items on it are read,
// its serial number for the forms that take it from the volume, and whether
// it keeps named data streams.
struct VolumeFacts {
    IdentityForm form = IdentityForm::FileIdInfo;
    std::uint32_t serial = 0;
    bool namedStreams = false;
};

// Asks the volume the handle lies on. Under Wine this goes to its mount
// manager, by far the dearest call here, hence read once per folder. A volume
// that does not answer has its items read through FILE_ID_INFO.
VolumeFacts volumeFactsOf(HANDLE item);

// The identity of whatever the handle reached, read as its volume calls for;
// unknown when it cannot be read.
FileIdentity readIdentity(HANDLE item, const VolumeFacts& volume);

// The file's 64-bit index alone, cheap on every volume: enough to tell that a
// name no longer leads to the object held, once where that object lies is
// known otherwise. False with the error in GetLastError.
[[nodiscard]] bool readFileIndex(HANDLE item, std::uint64_t& index);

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
    // Folders first met after the folder above them, met before, had been
    // replaced: a capture takes nothing in them for chosen.
    std::set<std::wstring> wayChanged;
};

// The folder's facts (long form, as spelled), read on first use.
const FolderFacts& folderFacts(const std::wstring& longFolder, FoldersMet& met);

// The identity of the folder (long form, as spelled) holding a name handed
// over now, as a capture records it: read once per folder. A folder first met
// below a folder met before must still lie in that very folder (read again
// now, it must be the one met then): a folder put on the way since (a link
// elsewhere) leads every name below it to what was never chosen, so it and
// every folder below it are recorded as nothingThere.
FileIdentity capturedFolderIdentity(const std::wstring& longFolder, FoldersMet& met);

// The identity of whatever the path (plain or long form) names now, as a
// capture records it: nothingThere when no object is there. The volume's
// facts come from the folder the name is in, read once per folder: a file
// lies on its folder's volume, and one that does not (reached through a
// link) is refused at the erase, which reads where the object really lies.
FileIdentity captureIdentity(std::wstring_view path, FoldersMet& met);

}  // namespace engine
