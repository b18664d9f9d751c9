#include "batch/byte_total.h"

#include <windows.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "common/handle.h"
#include "common/names.h"
#include "engine/inspect.h"
#include "engine/paths.h"

namespace batch {

namespace {

// A listing reads at most this many entries per item it serves, and this
// many more: a few files moved out of a folder of a hundred thousand cost a
// few queries each, not the whole folder.
constexpr std::size_t entriesPerItem = 4;
constexpr std::size_t extraEntries = 64;
// The names of a folder's items are sorted this many at a time, then merged,
// with the host's messages served in between: a hundred thousand names
// sorted at once would hold them for a tenth of a second.
constexpr std::size_t sortSlice = 4096;

// What a folder's listing told about one name of a run of items.
struct ListedName {
    std::wstring_view name;  // the item's own, as spelled in its local path
    std::size_t item = 0;    // its position in the run
    DWORD attributes = 0;
    std::uint64_t size = 0;
    bool exact = false;      // an entry has this very spelling
    int caseMatches = 0;     // entries that differ from it in letter case only
};

bool lessIgnoringCase(const ListedName& a, const ListedName& b) { return common::sortsBefore(a.name, b.name); }

// Sorts names by lessIgnoringCase, asking keepGoing between the slices.
bool sortInSlices(std::vector<ListedName>& names, const std::function<bool()>& keepGoing) {
    const auto at = [&names](std::size_t position) {
        return names.begin() + static_cast<std::ptrdiff_t>(std::min(position, names.size()));
    };
    for (std::size_t from = 0; from < names.size(); from += sortSlice) {
        std::sort(at(from), at(from + sortSlice), lessIgnoringCase);
        if (keepGoing && !keepGoing()) return false;
    }
    for (std::size_t width = sortSlice; width < names.size(); width *= 2) {
        for (std::size_t from = 0; from + width < names.size(); from += 2 * width) {
            std::inplace_merge(at(from), at(from + width), at(from + 2 * width), lessIgnoringCase);
            if (keepGoing && !keepGoing()) return false;
        }
    }
    return true;
}

void note(ListedName& listed, const WIN32_FIND_DATAW& entry, bool exact) {
    listed.attributes = entry.dwFileAttributes;
    listed.size = (static_cast<std::uint64_t>(entry.nFileSizeHigh) << 32) | entry.nFileSizeLow;
    listed.exact = exact;
}

// Lists the folder (long form) and notes for each name what its entries say,
// as the system's own lookup of the name would find them: the entry of the
// same spelling, else the one entry that differs in letter case only (a
// case-sensitive drive under Wine may hold two). names is sorted by
// lessIgnoringCase. False once keepGoing answered false.
bool readListing(const std::wstring& longFolder, std::vector<ListedName>& names,
                 const std::function<bool()>& keepGoing) {
    WIN32_FIND_DATAW entry;
    const common::UniqueFind find(FindFirstFileExW((longFolder + L"\\*").c_str(), FindExInfoBasic, &entry,
                                                   FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH));
    if (!find) return true;
    const std::size_t mostEntries = names.size() * entriesPerItem + extraEntries;
    std::size_t read = 0;
    std::size_t exactFound = 0;
    do {
        if (keepGoing && !keepGoing()) return false;
        const std::wstring_view entryName(entry.cFileName);
        auto [first, last] = std::equal_range(names.begin(), names.end(), ListedName{entryName},
                                              lessIgnoringCase);
        for (auto listed = first; listed != last; ++listed) {
            if (listed->exact) continue;
            if (listed->name == entryName) {
                note(*listed, entry, true);
                ++exactFound;
            } else if (++listed->caseMatches == 1) {
                note(*listed, entry, false);
            }
        }
    } while (exactFound < names.size() && ++read < mostEntries && FindNextFileW(find.get(), &entry));
    return true;
}

// What the listing answers for the name: nothing for a link or a folder
// (their own queries decide), nor for a name it found no single entry for.
std::optional<std::uint64_t> answerOf(const ListedName& listed, const std::wstring& longPath,
                                      engine::ClusterSizes& clusters) {
    if (!listed.exact && listed.caseMatches != 1) return std::nullopt;
    if ((listed.attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) return std::nullopt;
    return engine::bytesToWriteOf(longPath, listed.size, listed.attributes, clusters);
}

}  // namespace

std::optional<std::uint64_t> totalBytesToWrite(const std::vector<const MovedItem*>& items,
                                               const std::function<bool()>& keepGoing) {
    engine::ClusterSizes clusters;
    std::uint64_t total = 0;
    std::vector<ListedName> names;
    std::vector<const ListedName*> listedOf;  // by position in the run of items
    for (std::size_t start = 0; start < items.size();) {
        // The run of items in the same folder, as spelled.
        const std::wstring_view folder = common::folderPartOf(items[start]->localPath);
        std::size_t end = start + 1;
        while (end < items.size() && !folder.empty() && common::folderPartOf(items[end]->localPath) == folder) ++end;

        names.clear();
        listedOf.assign(end - start, nullptr);
        if (end - start >= listedFolderItems) {
            for (std::size_t i = start; i < end; ++i) {
                names.push_back({common::lastPartOf(items[i]->localPath), i - start});
            }
            if (!sortInSlices(names, keepGoing)) return std::nullopt;
            if (!readListing(engine::toLongPath(folder), names, keepGoing)) return std::nullopt;
            for (const ListedName& listed : names) listedOf[listed.item] = &listed;
        }
        for (std::size_t i = start; i < end; ++i) {
            if (keepGoing && !keepGoing()) return std::nullopt;
            const std::wstring longPath = engine::toLongPath(items[i]->localPath);
            const ListedName* listed = listedOf[i - start];
            const std::optional<std::uint64_t> answer =
                listed != nullptr ? answerOf(*listed, longPath, clusters) : std::nullopt;
            total += answer ? *answer : engine::bytesToWrite(longPath, clusters);
        }
        start = end;
    }
    return total;
}

}  // namespace batch
