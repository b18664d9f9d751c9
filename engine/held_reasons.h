#pragma once
// Why an item is refused or stays, as the user reads it: shared by the checks
// that make a held item and the held item's own steps.

#include "common/texts.h"

namespace engine {

using common::texts::folderReason;
using common::texts::hardLinksReason;
using common::texts::inUseReason;
using common::texts::onlineOnlyReason;
using common::texts::protectedReason;
using common::texts::unknownPlaceReason;
// Under Wine a rename through a handle goes by the name the item had when it
// was opened, and a folder on the way may have been replaced since; the
// renames stop rather than rename whatever that name leads to now.
using common::texts::folderChangedText;
using common::texts::removalPendingText;

}  // namespace engine
