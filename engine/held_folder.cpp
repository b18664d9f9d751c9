#include "engine/held_folder.h"

#include "engine/handles.h"
#include "engine/seam.h"

namespace engine {

bool HeldFolder::hold(const std::wstring& longPath, DWORD& error) {
    release();
    constexpr DWORD access = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
    // Without delete sharing: on Windows the folder can then be neither
    // renamed nor replaced while it is held.
    handle_.reset(seam::calls.openByName(longPath.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!handle_ && GetLastError() == ERROR_SHARING_VIOLATION) {
        // Another program holds it with delete access. It is still held for
        // the opens relative to it, which go through the folder object,
        // wherever its name then leads.
        handle_.reset(seam::calls.openByName(longPath.c_str(), access, shareAll, nullptr, OPEN_EXISTING,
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
    relativeRenameRefused_ = false;
    posixRemovalRefused_ = false;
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

std::shared_ptr<HeldFolder> EraseRun::holdFolder(const std::wstring& longPath, DWORD& error) {
    if (folder && *folder && folder->longPath() == longPath) return folder;
    // Let go before the next is opened: the folder phase removes the folders
    // the file phase held, and one held without delete sharing keeps itself
    // from going.
    folder.reset();
    auto next = std::make_shared<HeldFolder>();
    if (!next->hold(longPath, error)) return nullptr;
    folder = std::move(next);
    return folder;
}

EraseRun startEraseRun() {
    EraseRun run;
    run.checks = startRunChecks();
    return run;
}

}  // namespace engine
