/*
 * Creates, fills, lists and removes real files and folders for tests through Win32 calls.
 * TempFolder makes its folder when constructed and hands the path to removeTree when it goes.
 * writeFile first makes missing parent folders with makeFolders, while writeWithHoles needs its
 * folder to be there already. Both writers report errors with ASSERT macros, which leave only the
 * writer, so the calling test carries on unless it checks for the failure.
 */
#include "tests/support/temp_folder.h"

#include <windows.h>
#include <winioctl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include "engine/names.h"
#include "engine/paths.h"


namespace testing_support {

TempFolder::TempFolder() {
    static std::atomic<unsigned> counter{0};
    wchar_t temp[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH, temp);
    // The counter tells the folders of one process apart, and a name that is already taken is
    // passed over by trying the next number. Any other error ends the loop with a test failure,
    // and path_ then names a folder that was not made.
    for (;;) {
        path_ = std::wstring(temp) + L"shredmoor-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                std::to_wstring(counter++) + L"\\";
        if (CreateDirectoryW(path_.c_str(), nullptr)) break;
        if (GetLastError() != ERROR_ALREADY_EXISTS) {
            ADD_FAILURE() << "cannot create temp folder, error " << GetLastError();
            break;
        }
    }
}

TempFolder::~TempFolder() { removeTree(path_); }

void removeTree(const std::wstring& path) {
    std::wstring target = engine::toLongPath(path);
    while (!target.empty() && target.back() == L'\\') target.pop_back();
    const DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return;
    // DeleteFileW refuses a read-only file, so the attributes are cleared first.
    SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL);
    // A folder that is a reparse point is not listed, so the recursion does not pass through a
    // link into its target.
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        WIN32_FIND_DATAW data;
        HANDLE find = FindFirstFileW((target + L"\\*").c_str(), &data);
        if (find != INVALID_HANDLE_VALUE) {
            do {
                const std::wstring name = data.cFileName;
                if (name != L"." && name != L"..") removeTree(target + L"\\" + name);
            } while (FindNextFileW(find, &data));
            FindClose(find);
        }
        RemoveDirectoryW(target.c_str());
    } else {
        DeleteFileW(target.c_str());
    }
}

void makeFolders(const std::wstring& path) {
    std::wstring target = engine::toLongPath(path);
    for (size_t i = 7; i <= target.size(); ++i) {
        if (i == target.size() || target[i] == L'\\') {
            CreateDirectoryW(target.substr(0, i).c_str(), nullptr);
        }
    }
}

void writeFile(const std::wstring& path, const std::vector<std::uint8_t>& bytes) {
    const size_t slash = path.find_last_of(L'\\');
    if (slash != std::wstring::npos) makeFolders(path.substr(0, slash));
    HANDLE file = CreateFileW(engine::toLongPath(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << "cannot create test file, error " << GetLastError();
    DWORD written = 0;
    // CREATE_ALWAYS has already left an empty file, so no bytes means no write, and written stays
    // 0 to match the size.
    const BOOL ok = bytes.empty() ||
                    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    // Closed before the check, because a failing ASSERT returns at once.
    CloseHandle(file);
    ASSERT_TRUE(ok && written == bytes.size()) << "cannot write test file";
}

void writeWithHoles(const std::wstring& path, std::uint64_t size,
                    const std::vector<std::pair<std::uint64_t, std::size_t>>& pieces) {
    HANDLE file = CreateFileW(engine::toLongPath(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << "cannot create test file, error " << GetLastError();
    DWORD returned = 0;
    // Wine accepts this and changes nothing; its holes are the Linux ones.
    bool ok = DeviceIoControl(file, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr) != 0;
    for (const auto& [offset, length] : pieces) {
        LARGE_INTEGER at{};
        at.QuadPart = static_cast<LONGLONG>(offset);
        // The offset in 4 KiB units seeds the pattern, so a piece at 8192 gets seed 2; the cast to
        // one byte makes the seeds repeat every 1 MiB.
        const std::vector<std::uint8_t> bytes = patternBytes(length, static_cast<std::uint8_t>(offset >> 12));
        DWORD written = 0;
        ok = ok && SetFilePointerEx(file, at, nullptr, FILE_BEGIN) &&
             WriteFile(file, bytes.data(), static_cast<DWORD>(length), &written, nullptr) && written == length;
    }
    LARGE_INTEGER end{};
    end.QuadPart = static_cast<LONGLONG>(size);
    ok = ok && SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && SetEndOfFile(file);
    CloseHandle(file);
    ASSERT_TRUE(ok) << "cannot write test file";
}

std::vector<std::uint8_t> patternBytes(std::size_t size, std::uint8_t seed) {
    std::vector<std::uint8_t> bytes(size);
    // Adding i >> 8 shifts each 256-byte block by one against the block before: with seed 0, byte
    // 0 is 0 and byte 256 is 1.
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>((i * 31 + seed * 7 + (i >> 8)) & 0xFF);
    return bytes;
}

std::vector<std::uint8_t> readFile(const std::wstring& path) {
    HANDLE file = CreateFileW(engine::toLongPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return {};
    LARGE_INTEGER size{};
    GetFileSizeEx(file, &size);
    std::vector<std::uint8_t> bytes(static_cast<size_t>(size.QuadPart));
    DWORD read = 0;
    if (!bytes.empty()) ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr);
    CloseHandle(file);
    // Cuts off what was not read, so a failed read gives an empty result.
    bytes.resize(read);
    return bytes;
}

bool exists(const std::wstring& path) { return engine::pathExists(path); }

std::vector<std::wstring> listFolder(const std::wstring& folder) {
    std::wstring target = engine::toLongPath(folder);
    if (target.back() != L'\\') target += L'\\';
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((target + L"*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
        const std::wstring name = data.cFileName;
        if (name != L"." && name != L"..") names.push_back(name);
    } while (FindNextFileW(find, &data));
    FindClose(find);
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace testing_support
