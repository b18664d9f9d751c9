#pragma once
// The last step of erasing an item: three random names, then removal.

#include <cstddef>
#include <string>

namespace engine {

// length characters (at least one) from A-Z0-9, drawn from the system RNG.
std::wstring randomName(std::size_t length);

// Renames the item (long-form path) three times in its own folder to random
// names of the same length, then deletes it (or removes the empty folder).
// False with reason "cannot delete: ..." when the removal fails; failed
// renames are silent.
[[nodiscard]] bool scrambleRenameAndDelete(std::wstring longPath, bool isFolder,
                                           std::wstring& reason);

}  // namespace engine
