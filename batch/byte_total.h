#pragma once
// The bar's total for a run: what erasing each of its files will write,
// summed before the first file is touched.

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "batch/request.h"

namespace batch {

// A folder's listing answers for the files of that folder that follow each
// other in the list when there are at least this many of them: fewer are
// asked one by one, which costs less than listing a big folder for them.
constexpr std::size_t listedFolderItems = 4;

// The sum of engine::bytesToWrite over the items, each asked once. Where
// items of one folder follow each other, the folder's listing gives their
// sizes and attributes all at once (under Wine two queries of a name cost
// about as much as listing thirty entries); an item the listing does not
// answer for (under another spelling, a link, a sparse file, or a name that
// differs from two entries only in letter case) is asked on its own, so the
// sum is the one those queries give. A listing stops once it has read a few
// times as many entries as the items it serves. keepGoing is asked before
// each item and each listed entry; once it answers false the sum stops and
// the result is nullopt.
std::optional<std::uint64_t> totalBytesToWrite(const std::vector<const MovedItem*>& items,
                                               const std::function<bool()>& keepGoing);

}  // namespace batch
