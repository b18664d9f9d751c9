/*
 * Walks a folder recursively into a sorted map and compares two such maps to say what changed.
 * isAsBefore takes a second snapshot with snapshotOf, looks up every earlier entry in it, then
 * looks for entries that only the later one has. The walk takes an entry's attributes and change
 * time before it reads the bytes or enters the folder.
 */
#include "tests/support/tree_snapshot.h"

#include "common/handle.h"
#include "engine/paths.h"
#include "tests/support/temp_folder.h"

namespace testing_support {

namespace {

void snapshotInto(const std::wstring& root, const std::wstring& relative, TreeSnapshot& snapshot) {
    for (const std::wstring& name : listFolder(root + relative)) {
        const std::wstring path = relative + name;
        TreeEntry entry;
        entry.attributes = GetFileAttributesW(engine::toLongPath(root + path).c_str());
        // 0 when the entry cannot be opened; then its other facts tell.
        entry.changeTime = changeTimeOf(root + path);
        // INVALID_FILE_ATTRIBUTES has every bit set, the directory bit too, so it is ruled out
        // first; such an entry is stored as a file.
        if (entry.attributes != INVALID_FILE_ATTRIBUTES && (entry.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            snapshot[path + L"\\"] = entry;
            snapshotInto(root, path + L"\\", snapshot);
        } else {
            entry.bytes = readFile(root + path);
            snapshot[path] = entry;
        }
    }
}

}  // namespace

std::int64_t changeTimeOf(const std::wstring& path, DWORD openFlags) {
    // Asking for attributes alone and sharing everything lets the open succeed while others hold
    // the entry open.
    const common::UniqueFile entry(CreateFileW(engine::toLongPath(path).c_str(), FILE_READ_ATTRIBUTES,
                                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                               OPEN_EXISTING, openFlags, nullptr));
    FILE_BASIC_INFO basic{};
    if (!entry || !GetFileInformationByHandleEx(entry.get(), FileBasicInfo, &basic, sizeof(basic))) return 0;
    return basic.ChangeTime.QuadPart;
}

void PrintTo(const TreeEntry& entry, std::ostream* out) {
    // FNV-1a: equal sizes of other bytes still print apart.
    std::uint32_t hash = 2166136261u;
    // The product wraps at 32 bits, as FNV-1a expects; an entry without bytes prints the starting
    // value.
    for (const std::uint8_t byte : entry.bytes) hash = (hash ^ byte) * 16777619u;
    *out << "{attributes 0x" << std::hex << entry.attributes << std::dec << ", change time " << entry.changeTime
         << ", " << entry.bytes.size() << " bytes, hash " << hash << "}";
}

testing::AssertionResult isAsBefore(const std::wstring& root, const TreeSnapshot& before) {
    const TreeSnapshot after = snapshotOf(root);
    std::vector<std::wstring> changes;
    std::size_t gone = 0;
    std::size_t changed = 0;
    for (const auto& [path, entry] : before) {
        const auto found = after.find(path);
        if (found == after.end()) {
            changes.push_back(L"gone: " + path);
            ++gone;
        } else if (!(found->second == entry)) {
            changes.push_back(L"changed: " + path);
            ++changed;
        }
    }
    for (const auto& [path, entry] : after) {
        if (!before.contains(path)) changes.push_back(L"new: " + path);
    }
    if (changes.empty()) return testing::AssertionSuccess();
    testing::AssertionResult failure = testing::AssertionFailure();
    // New entries have no counter of their own: 5 changes with 2 gone and 1 changed leave 2 new.
    failure << "below " << testing::PrintToString(root) << " " << gone << " entries are gone, "
            << changes.size() - gone - changed << " new and " << changed << " changed:";
    constexpr std::size_t shown = 10;
    for (std::size_t i = 0; i < changes.size() && i < shown; ++i) {
        failure << "\n  " << testing::PrintToString(changes[i]);
    }
    // Ten changes are listed by path; an eleventh shows only as the dots.
    if (changes.size() > shown) failure << "\n  ...";
    return failure;
}

TreeSnapshot snapshotOf(const std::wstring& root) {
    TreeSnapshot snapshot;
    // Names are joined to root by plain concatenation, so it must end in a backslash: C:\t is
    // passed on as C:\t\.
    snapshotInto(root.ends_with(L'\\') ? root : root + L'\\', L"", snapshot);
    return snapshot;
}

}  // namespace testing_support
