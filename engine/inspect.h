#pragma once
// What the engine reads about an item besides its identity and place: what
// kind of reparse point it is, which byte ranges of a sparse file hold data,
// and what erasing a file will write. Nothing here writes.

#include <windows.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>


namespace engine {

// What a handle opened on the item itself reached.
enum class ReparseKind {
    None,  // no reparse point (also what Wine reports for a unix symbolic link)
    Link,  // a name surrogate: symbolic link, junction, mount point
    Data,  // any other tag: the item keeps its data through the reparse point
           // (cloud placeholder, deduplicated, WOF-compressed, HSM file)
};
// The kind an item's attributes and tag, read on its handle, tell.
ReparseKind reparseKindOf(const FILE_ATTRIBUTE_TAG_INFO& tag) noexcept;
// False with the error in GetLastError when the tag cannot be read.
[[nodiscard]] bool readReparseKind(HANDLE item, ReparseKind& kind);

// The item's own attribute word (a link's own, not its target's), or
// INVALID_FILE_ATTRIBUTES with the error in GetLastError.
DWORD itemAttributes(const std::wstring& longPath);

// True when listing the folder shows contents of its own: a folder that is
// no reparse point, or one whose reparse point keeps its data here. A link
// is never listed (what it shows belongs elsewhere), nor a folder whose
// attributes or tag cannot be read.
bool listsOwnContents(const std::wstring& longPath, DWORD attributes);

// The file's data is not on this disk; reading or writing it would first
// fetch it from elsewhere. Two of the values are missing from older headers.
constexpr DWORD recallOnOpenAttribute = 0x00040000;
constexpr DWORD recallOnDataAccessAttribute = 0x00400000;
constexpr DWORD onlineOnlyAttributes = FILE_ATTRIBUTE_OFFLINE | recallOnOpenAttribute | recallOnDataAccessAttribute;

// Bytes [start, end) of a file.
struct ByteRange {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    bool operator==(const ByteRange&) const = default;
};

// The ranges of the file's first dataSize bytes that hold allocated
// clusters, in the file system's order. The handle needs read access to the
// data. False when the file system cannot tell.
[[nodiscard]] bool queryAllocatedRanges(HANDLE file, std::uint64_t dataSize, std::vector<ByteRange>& ranges);

// What erasing a file writes: its data (all of it, or only the allocated
// ranges when they are known), then the slack, the allocated bytes beyond
// the data, from the end of the data on.
struct OverwritePlan {
    std::vector<ByteRange> ranges;  // in writing order; the last one is the slack
    std::uint64_t dataBytes = 0;
    std::uint64_t totalBytes = 0;   // data and slack
};
// allocated: null when the allocated ranges are unknown (a file that is not
// sparse, or the query failed); the ranges are cut to the data.
OverwritePlan planOverwrite(std::uint64_t dataSize, std::uint64_t allocationSize,
                            const std::vector<ByteRange>* allocated);

// The cluster size of the volume each file lies on, asked once per folder (a
// run meets the files of one folder together, and they share a volume).
class ClusterSizes {
public:
    // Bytes per cluster for the file at longPath; 0 when it cannot be read.
    std::uint64_t of(const std::wstring& longPath);

private:
    std::map<std::wstring, std::uint64_t> byFolder_;
};

// The bytes an erase of the file will write, for a progress total taken
// before the run: its data up to the end of its last cluster (the slack is
// written too; a file of 100 bytes costs a whole cluster), only the allocated
// bytes of a sparse file and only the data of a compressed one, nothing for a
// file stored online only. 0 when it cannot be read.
std::uint64_t bytesToWrite(const std::wstring& longPath, ClusterSizes& clusters);

// The same from the file's size and own attribute word read already (a
// folder's listing gives both for all its files at once). Nullopt where they
// do not decide it: a sparse file, whose allocated ranges must be asked for.
std::optional<std::uint64_t> bytesToWriteOf(const std::wstring& longPath, std::uint64_t size, DWORD attributes,
                                            ClusterSizes& clusters);

}  // namespace engine
