#pragma once
// The random names an item passes through before it is removed.

#include <cstddef>
#include <string>
#include <string_view>

namespace engine {

// length characters (at least one) from A-Z0-9, drawn from the system RNG.
std::wstring randomName(std::size_t length);

// A random name of the length that the file system does not take for name
// (it compares names without regard to case): renaming an item to its own
// name changes nothing on the disk.
std::wstring randomNameOtherThan(std::size_t length, std::wstring_view name);

// How many random names an item passes through before it is removed, so that
// the directory entry finally removed carries none of the item's own name.
constexpr int renameCount = 3;

}  // namespace engine
