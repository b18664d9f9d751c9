#pragma once
// What a folder holds, to tell afterwards that a run left it exactly as it
// was: every entry below it by relative path (folders ending in a
// backslash), with its attribute word and change time, and each file's
// bytes. The change time moves with any change to an entry, its attributes
// set back to the same word or a name taken and given back included.

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace testing_support {

struct TreeEntry {
    DWORD attributes = 0;
    std::int64_t changeTime = 0;
    std::vector<std::uint8_t> bytes;  // files only
    bool operator==(const TreeEntry&) const = default;
};
using TreeSnapshot = std::map<std::wstring, TreeEntry>;

// How a failed comparison shows an entry: its facts, size and a hash of
// its bytes, not the bytes.
void PrintTo(const TreeEntry& entry, std::ostream* out);

// Success when the tree at root is as the snapshot before; otherwise how
// many of its entries are gone, new or changed, and the first of them:
// readable where two whole snapshots of a big tree are not.
testing::AssertionResult isAsBefore(const std::wstring& root, const TreeSnapshot& before);

// The change time of the entry at path (plain or long form), which moves
// with any change to it, its attributes included (under Wine it is also the
// creation time); 0 when it cannot be opened. openFlags: how it is opened,
// by default folders too and through links.
std::int64_t changeTimeOf(const std::wstring& path, DWORD openFlags = FILE_FLAG_BACKUP_SEMANTICS);

// The tree below root (plain or long form, with or without a final
// backslash); links in it are entered as the folders they lead to.
TreeSnapshot snapshotOf(const std::wstring& root);

}  // namespace testing_support
