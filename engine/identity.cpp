#include "engine/identity.h"

#include <winternl.h>

#include <array>

#include "common/handle.h"
#include "engine/handles.h"
#include "engine/paths.h"
#include "engine/seam.h"

namespace engine {

namespace {

// Longer than any file system's name ("NTFS", "FAT32", "exFAT", "ReFS").
constexpr DWORD fileSystemNameSize = MAX_PATH + 1;

IdentityForm formOfFileSystem(std::wstring_view name) {
    if (name == L"NTFS") return IdentityForm::FileIndex;
    if (name == L"FAT" || name == L"FAT32" || name == L"exFAT") return IdentityForm::FileIndexAndTimes;
    return IdentityForm::FileIdInfo;
}

FileIdentity knownIdentity(IdentityForm form, std::uint64_t volumeSerial, std::uint64_t fileIdLow,
                           std::uint64_t fileIdHigh = 0) {
    FileIdentity identity;
    identity.known = true;
    identity.form = form;
    identity.volumeSerial = volumeSerial;
    identity.fileIdLow = fileIdLow;
    identity.fileIdHigh = fileIdHigh;
    return identity;
}

FileIdentity fromFileIdInfo(const seam::FileIdRecord& information) {
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    for (int i = 7; i >= 0; --i) {
        low = (low << 8) | information.fileId[i];
        high = (high << 8) | information.fileId[i + 8];
    }
    return knownIdentity(IdentityForm::FileIdInfo, information.volumeSerialNumber, low, high);
}

FileIdentity readByVolumeForm(HANDLE item, const VolumeFacts& volume) {
    if (volume.form == IdentityForm::FileIdInfo || volume.form == IdentityForm::HandleInformation) {
        seam::FileIdRecord information{};
        if (seam::calls.readFileId(item, information)) return fromFileIdInfo(information);
        // Windows 7, older systems and some network file systems do not know
        // FILE_ID_INFO; such a volume never does, so its items are always
        // read this way.
        BY_HANDLE_FILE_INFORMATION handle{};
        if (!seam::calls.readHandleInformation(item, &handle)) return {};
        return knownIdentity(IdentityForm::HandleInformation, handle.dwVolumeSerialNumber,
                             (static_cast<std::uint64_t>(handle.nFileIndexHigh) << 32) | handle.nFileIndexLow);
    }
    std::uint64_t index = 0;
    if (!readFileIndex(item, index)) return {};
    FileIdentity identity = knownIdentity(volume.form, volume.serial, index);
    if (volume.form == IdentityForm::FileIndexAndTimes) {
        FILE_BASIC_INFO basic{};
        FILE_STANDARD_INFO standard{};
        if (!seam::calls.readBasicInfo(item, basic) || !seam::calls.readStandardInfo(item, standard)) {
            return {};
        }
        identity.creationTime = basic.CreationTime.QuadPart;
        identity.lastWriteTime = basic.LastWriteTime.QuadPart;
        identity.size = standard.EndOfFile.QuadPart;
    }
    return identity;
}

}  // namespace

bool readFileIndex(HANDLE item, std::uint64_t& index) {
    // The index that GetFileInformationByHandle also reports, without the
    // volume query it makes first (which Wine answers through its mount
    // manager).
    ULONGLONG read = 0;
    const NTSTATUS status = seam::calls.readFileIndex(item, read);
    if (!NT_SUCCESS(status)) {
        SetLastError(errorOfStatus(status));
        return false;
    }
    index = read;
    return true;
}

VolumeFacts volumeFactsOf(HANDLE item) {
    VolumeFacts facts;
    std::array<wchar_t, fileSystemNameSize> name{};
    DWORD serial = 0;
    DWORD flags = 0;
    if (!seam::calls.volumeInformation(item, nullptr, 0, &serial, nullptr, &flags, name.data(), fileSystemNameSize)) {
        return facts;
    }
    facts.form = formOfFileSystem(name.data());
    facts.serial = serial;
    facts.namedStreams = (flags & FILE_NAMED_STREAMS) != 0;
    return facts;
}

FileIdentity readIdentity(HANDLE item, const VolumeFacts& volume) {
    FileIdentity identity = readByVolumeForm(item, volume);
    if (identity.known && identity.volumeSerial == 0 && !finalPathOf(item, identity.finalPath)) {
        identity.finalPath.clear();
    }
    return identity;
}

const FolderFacts& folderFacts(const std::wstring& longFolder, FoldersMet& met) {
    const auto [found, added] = met.byPath.try_emplace(longFolder);
    if (!added) return found->second;
    FolderFacts& facts = found->second;
    const common::UniqueFile folder = openFolderAsSpelled(longFolder);
    if (!folder) return facts;
    facts.opened = true;
    facts.volume = volumeFactsOf(folder.get());
    facts.identity = readIdentity(folder.get(), facts.volume);
    return facts;
}

FileIdentity capturedFolderIdentity(const std::wstring& longFolder, FoldersMet& met) {
    FileIdentity replaced;
    replaced.nothingThere = true;
    if (const auto found = met.byPath.find(longFolder); found != met.byPath.end()) {
        return met.wayChanged.contains(longFolder) ? replaced : found->second.identity;
    }
    const FileIdentity identity = folderFacts(longFolder, met).identity;
    const std::wstring parent = parentFolderOf(longFolder);
    const auto parentMet = met.byPath.find(parent);
    if (parentMet == met.byPath.end()) return identity;
    bool changed = met.wayChanged.contains(parent);
    if (!changed && parentMet->second.opened) {
        const common::UniqueFile now = openFolderAsSpelled(parent);
        changed = !now || readIdentity(now.get(), parentMet->second.volume) != parentMet->second.identity;
    }
    if (!changed) return identity;
    met.wayChanged.insert(longFolder);
    return replaced;
}

FileIdentity captureIdentity(std::wstring_view path, FoldersMet& met) {
    const std::wstring longPath = toLongPath(path);
    const common::UniqueFile item = openItemItself(longPath);
    if (!item) {
        const DWORD code = GetLastError();
        FileIdentity identity;
        identity.nothingThere =
            code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND || code == ERROR_INVALID_NAME;
        return identity;
    }
    const std::wstring folder = parentFolderOf(longPath);
    const FolderFacts* holder = folder.empty() ? nullptr : &folderFacts(folder, met);
    // A folder that cannot be opened (or a root, which has none) tells
    // nothing; the item's own volume is asked then.
    return readIdentity(item.get(), holder != nullptr && holder->opened ? holder->volume : volumeFactsOf(item.get()));
}

}  // namespace engine
