// Which object a name reaches: one object has one identity however it is
// reached, two objects never share one, and reading it stays cheap (the
// volume is asked once per folder, not per file).
#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "common/handle.h"
#include "engine/handles.h"
#include "engine/identity.h"
#include "engine/paths.h"
#include "tests/engine_fakes.h"
#include "tests/support/identity_of.h"
#include "tests/support/temp_folder.h"
#include "tests/support/unix_links.h"

namespace {

using engine::FileIdentity;
using engine::IdentityForm;
using testing_support::patternBytes;
using testing_support::writeFile;

class IdentityTest : public testing::Test {
protected:
    engine_fakes::SeamGuard guard;
    testing_support::TempFolder folder;
};

TEST_F(IdentityTest, OneObjectHasOneIdentityWhateverReachesItAndNothingThereIsToldApart) {
    writeFile(folder / L"d\\a.txt", patternBytes(10, 1));
    writeFile(folder / L"d\\b.txt", patternBytes(10, 1));
    const FileIdentity a = testing_support::identityOf(folder / L"d\\a.txt");
    ASSERT_TRUE(a.known);
    EXPECT_FALSE(a.nothingThere);

    struct Case {
        const char* name;
        std::wstring path;
        bool sameAsA;
    } cases[] = {
        {"the same spelling", folder / L"d\\a.txt", true},
        {"other letter case", folder / L"D\\A.TXT", true},
        {"long form", engine::toLongPath(folder / L"d\\a.txt"), true},
        {"another file of the same bytes", folder / L"d\\b.txt", false},
        {"the folder holding it", folder / L"d", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FileIdentity found = testing_support::identityOf(c.path);
        EXPECT_TRUE(found.known);
        EXPECT_EQ(found == a, c.sameAsA);
    }
    if (testing_support::canMakeUnixLinks()) {
        SCOPED_TRACE("through a linked folder");
        const testing_support::UnixLink link(folder / L"via", folder / L"d");
        ASSERT_TRUE(link.made());
        EXPECT_EQ(testing_support::identityOf(link.path() + L"\\a.txt"), a);
    }

    for (const std::wstring& missing : {folder / L"d\\gone.txt", folder / L"gone\\a.txt"}) {
        SCOPED_TRACE(testing::PrintToString(missing));
        const FileIdentity nothing = testing_support::identityOf(missing);
        EXPECT_FALSE(nothing.known);
        EXPECT_TRUE(nothing.nothingThere);
    }
}

// The volume's file system decides how its items are read, the same way
// every time; the same numbers read another way are another identity.
TEST_F(IdentityTest, TheVolumeDecidesHowIdentitiesAreRead) {
    writeFile(folder / L"v\\a.txt", patternBytes(10, 1));
    writeFile(folder / L"v\\b.txt", patternBytes(10, 2));
    // The serial this volume really has, as the other ways read it too.
    BY_HANDLE_FILE_INFORMATION real{};
    {
        const common::UniqueFile a = engine::openItemItself(engine::toLongPath(folder / L"v\\a.txt"));
        ASSERT_TRUE(a && GetFileInformationByHandle(a.get(), &real));
    }
    struct Case {
        const wchar_t* fileSystem;  // empty: the volume does not answer
        bool fileIdInfoMissing;
        IdentityForm form;
    } cases[] = {
        {L"NTFS", false, IdentityForm::FileIndex},
        {L"FAT", false, IdentityForm::FileIndexAndTimes},
        {L"FAT32", false, IdentityForm::FileIndexAndTimes},
        {L"exFAT", false, IdentityForm::FileIndexAndTimes},
        {L"ReFS", false, IdentityForm::FileIdInfo},
        {L"", false, IdentityForm::FileIdInfo},
        {L"ReFS", true, IdentityForm::HandleInformation},
    };
    std::optional<FileIdentity> asNtfs;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << testing::PrintToString(std::wstring(c.fileSystem))
                                        << (c.fileIdInfoMissing ? ", no FILE_ID_INFO" : ""));
        engine_fakes::fakeVolume(folder / L"v", c.fileSystem, real.dwVolumeSerialNumber);
        engine_fakes::volumeLog.failFileIdInfo = c.fileIdInfoMissing;
        const FileIdentity a = testing_support::identityOf(folder / L"v\\a.txt");
        ASSERT_TRUE(a.known);
        EXPECT_EQ(a.form, c.form);
        EXPECT_EQ(a.volumeSerial, real.dwVolumeSerialNumber);
        EXPECT_EQ(a.fileIdLow, (static_cast<std::uint64_t>(real.nFileIndexHigh) << 32) | real.nFileIndexLow);
        EXPECT_EQ(testing_support::identityOf(folder / L"v\\a.txt"), a);
        EXPECT_NE(testing_support::identityOf(folder / L"v\\b.txt"), a);
        if (c.form == IdentityForm::FileIndex) asNtfs = a;
        if (c.form != IdentityForm::FileIndex && asNtfs) {
            EXPECT_NE(a, *asNtfs) << "the same numbers, read another way";
        }
    }
}

// On FAT the index is the position of a file's entry in its folder: a file
// created where a deleted one was takes its index. Its creation time tells
// it apart, except that Windows gives a name created again within seconds
// its old creation time back; its last write time and size tell it apart
// then. Only on FAT: NTFS never gives an index twice.
TEST_F(IdentityTest, OnFatAFileInTheEntryOfADeletedOneIsAnotherFile) {
    struct Case {
        const char* name;
        const wchar_t* fileSystem;
        bool sameCreationTime;
        std::size_t newSize;
        bool sameIdentity;
    } cases[] = {
        {"FAT, created anew", L"FAT32", false, 10, false},
        {"FAT, the old creation time given back, written later", L"FAT32", true, 10, false},
        {"FAT, the old creation time given back, another size", L"FAT32", true, 11, false},
        {"NTFS, the index alone", L"NTFS", false, 10, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring path = folder / L"fat\\entry.txt";
        writeFile(path, patternBytes(10, 1));
        engine_fakes::fakeVolume(folder / L"fat", c.fileSystem, 0x4641);
        engine_fakes::fakeIndex(path, 7);
        const FileIdentity before = testing_support::identityOf(path);
        ASSERT_TRUE(before.known);
        EXPECT_EQ(testing_support::identityOf(path), before) << "the same file, unchanged";

        DeleteFileW(path.c_str());
        writeFile(path, patternBytes(c.newSize, 1));
        engine_fakes::fakeIndex(path, 7);
        // Created and written later in any case: its times are set, not waited for.
        engine_fakes::fakeCreationTime(path, c.sameCreationTime ? before.creationTime : before.creationTime + 1);
        {
            const common::UniqueFile file(CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, engine::shareAll, nullptr,
                                                      OPEN_EXISTING, 0, nullptr));
            FILE_BASIC_INFO basic{};
            basic.LastWriteTime.QuadPart = before.lastWriteTime + 10000000;
            ASSERT_TRUE(file && SetFileInformationByHandle(file.get(), FileBasicInfo, &basic, sizeof(basic)));
        }
        const FileIdentity after = testing_support::identityOf(path);
        ASSERT_TRUE(after.known);
        EXPECT_EQ(after.fileIdLow, before.fileIdLow) << "the entry's position, reused";
        EXPECT_EQ(after == before, c.sameIdentity);
        testing_support::removeTree(folder / L"fat");
        engine_fakes::fakedCreationTimes.clear();
        engine_fakes::volumeLog = {};
    }
}

// A volume without a serial number (Wine shows each tmpfs as 0, and numbers
// the files of each from the same start) cannot tell its files from another
// such volume's by number: where each lies does.
TEST_F(IdentityTest, OneNumberOnTwoVolumesWithoutASerialIsTwoFiles) {
    writeFile(folder / L"m1\\x", patternBytes(10, 1));
    writeFile(folder / L"m2\\x", patternBytes(10, 1));
    for (const wchar_t* mount : {L"m1", L"m2"}) {
        engine_fakes::fakeVolume(folder / mount, L"NTFS", 0);
        engine_fakes::fakeIndex(folder / mount + L"\\x", 2);
    }
    const FileIdentity first = testing_support::identityOf(folder / L"m1\\x");
    const FileIdentity second = testing_support::identityOf(folder / L"m2\\x");
    ASSERT_TRUE(first.known && second.known);
    EXPECT_EQ(first.fileIdLow, second.fileIdLow);
    EXPECT_EQ(first.volumeSerial, second.volumeSerial);
    EXPECT_NE(first, second);
    EXPECT_EQ(testing_support::identityOf(folder / L"m1\\x"), first);
}

// The volume is what Wine answers through its mount manager, the dearest
// call of a capture: it is asked once per folder, whatever the number of
// files in it.
TEST_F(IdentityTest, ACaptureAsksEachFolderItsVolumeOnce) {
    for (int i = 0; i < 40; ++i) writeFile(folder / (L"many\\f" + std::to_wstring(i)), patternBytes(1, 1));
    writeFile(folder / L"other\\g", patternBytes(1, 1));
    engine::FoldersMet met;
    engine_fakes::volumeLog.volumeQueries = 0;
    for (int i = 0; i < 40; ++i) {
        EXPECT_TRUE(engine::captureIdentity(folder / (L"many\\f" + std::to_wstring(i)), met).known);
    }
    EXPECT_TRUE(engine::captureIdentity(folder / L"other\\g", met).known);
    EXPECT_EQ(engine_fakes::volumeLog.volumeQueries, 2);
    EXPECT_EQ(met.byPath.size(), 2u);
}

}  // namespace
