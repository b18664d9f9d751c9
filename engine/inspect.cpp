#include "engine/inspect.h"

#include <winioctl.h>

#include <algorithm>
#include <array>

#include "common/handle.h"
#include "common/names.h"
#include "engine/handles.h"
#include "engine/paths.h"
#include "engine/seam.h"

namespace engine {

namespace {

// Ranges asked for per query; a file with more is read in several queries.
constexpr std::size_t rangesPerQuery = 64;

std::uint64_t sizeOf(const WIN32_FILE_ATTRIBUTE_DATA& data) {
    return (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

}  // namespace

ReparseKind reparseKindOf(const FILE_ATTRIBUTE_TAG_INFO& tag) noexcept {
    if ((tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return ReparseKind::None;
    return IsReparseTagNameSurrogate(tag.ReparseTag) ? ReparseKind::Link : ReparseKind::Data;
}

bool readReparseKind(HANDLE item, ReparseKind& kind) {
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!seam::calls.readAttributeTag(item, tag)) return false;
    kind = reparseKindOf(tag);
    return true;
}

DWORD itemAttributes(const std::wstring& longPath) { return seam::calls.attributesByName(longPath.c_str()); }

bool listsOwnContents(const std::wstring& longPath, DWORD attributes) {
    // INVALID_FILE_ATTRIBUTES has every bit set, so an unreadable folder
    // counts as a reparse point and is decided below: not listed.
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return true;
    const common::UniqueFile folder = openItemItself(longPath);
    ReparseKind kind = ReparseKind::Link;
    // Wine reports a unix symbolic link to a folder with the reparse-point
    // attribute, but opens its target even when asked for the link: the
    // handle then shows no reparse point (None), and the link stays unlisted.
    return folder && readReparseKind(folder.get(), kind) && kind == ReparseKind::Data;
}

bool queryAllocatedRanges(HANDLE file, std::uint64_t dataSize, std::vector<ByteRange>& ranges) {
    ranges.clear();
    std::array<FILE_ALLOCATED_RANGE_BUFFER, rangesPerQuery> found{};
    std::uint64_t from = 0;
    while (from < dataSize) {
        FILE_ALLOCATED_RANGE_BUFFER query{};
        query.FileOffset.QuadPart = static_cast<LONGLONG>(from);
        query.Length.QuadPart = static_cast<LONGLONG>(dataSize - from);
        DWORD bytes = 0;
        const BOOL answered = seam::calls.allocatedRanges(file, FSCTL_QUERY_ALLOCATED_RANGES, &query, sizeof(query),
                                                          found.data(), sizeof(found), &bytes, nullptr);
        // ERROR_MORE_DATA: the buffer is full and more ranges follow the
        // last one it holds.
        const bool more = !answered && GetLastError() == ERROR_MORE_DATA;
        if (!answered && !more) return false;
        const std::size_t count = bytes / sizeof(FILE_ALLOCATED_RANGE_BUFFER);
        for (std::size_t i = 0; i < count && i < found.size(); ++i) {
            const LONGLONG start = found[i].FileOffset.QuadPart;
            const LONGLONG length = found[i].Length.QuadPart;
            if (start < 0 || length < 0) return false;
            ranges.push_back({static_cast<std::uint64_t>(start),
                              static_cast<std::uint64_t>(start) + static_cast<std::uint64_t>(length)});
        }
        if (!more) break;
        // A full buffer that moves the search nowhere would ask forever.
        if (count == 0 || ranges.back().end <= from) return false;
        from = ranges.back().end;
    }
    return true;
}

OverwritePlan planOverwrite(std::uint64_t dataSize, std::uint64_t allocationSize,
                            const std::vector<ByteRange>* allocated) {
    OverwritePlan plan;
    if (allocated == nullptr) {
        plan.ranges.push_back({0, dataSize});
        plan.dataBytes = dataSize;
    } else {
        for (const ByteRange& range : *allocated) {
            const ByteRange inData{range.start, std::min(range.end, dataSize)};
            if (inData.start >= inData.end) continue;
            plan.ranges.push_back(inData);
            plan.dataBytes += inData.end - inData.start;
        }
    }
    // The rest of the allocation lies past the end of the data: the slack of
    // the last cluster (for a sparse file, of the last allocated range). A
    // compressed file can be allocated less than its data and has none.
    const std::uint64_t slack = allocationSize > plan.dataBytes ? allocationSize - plan.dataBytes : 0;
    plan.ranges.push_back({dataSize, dataSize + slack});
    plan.totalBytes = plan.dataBytes + slack;
    return plan;
}

std::uint64_t ClusterSizes::of(const std::wstring& longPath) {
    const std::wstring folder(common::folderPartOf(longPath));
    const auto known = byFolder_.find(folder);
    if (known != byFolder_.end()) return known->second;
    std::uint64_t size = 0;
    std::wstring root(longPath.size() + 1, L'\0');
    DWORD sectorsPerCluster = 0;
    DWORD bytesPerSector = 0;
    DWORD freeClusters = 0;
    DWORD clusters = 0;
    if (GetVolumePathNameW(longPath.c_str(), root.data(), static_cast<DWORD>(root.size())) &&
        GetDiskFreeSpaceW(root.c_str(), &sectorsPerCluster, &bytesPerSector, &freeClusters, &clusters)) {
        size = static_cast<std::uint64_t>(sectorsPerCluster) * bytesPerSector;
    }
    byFolder_.emplace(folder, size);
    return size;
}

std::optional<std::uint64_t> bytesToWriteOf(const std::wstring& longPath, std::uint64_t size, DWORD attributes,
                                            ClusterSizes& clusters) {
    // Refused untouched; opening it here could already fetch it.
    if ((attributes & onlineOnlyAttributes) != 0) return 0;
    // Allocated less than its data: no slack is written.
    if ((attributes & FILE_ATTRIBUTE_COMPRESSED) != 0) return size;
    if ((attributes & FILE_ATTRIBUTE_SPARSE_FILE) != 0) return std::nullopt;
    const std::uint64_t cluster = clusters.of(longPath);
    return cluster == 0 ? size : (size + cluster - 1) / cluster * cluster;
}

std::uint64_t bytesToWrite(const std::wstring& longPath, ClusterSizes& clusters) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(longPath.c_str(), GetFileExInfoStandard, &data)) return 0;
    const std::uint64_t size = sizeOf(data);
    const DWORD attributes = itemAttributes(longPath);
    if (attributes == INVALID_FILE_ATTRIBUTES) return size;
    const std::optional<std::uint64_t> decided = bytesToWriteOf(longPath, size, attributes, clusters);
    if (decided) return *decided;
    // The range query needs read access to the data; full sharing keeps
    // this look from disturbing anyone.
    const common::UniqueFile file(seam::calls.openByName(longPath.c_str(), FILE_READ_DATA | FILE_READ_ATTRIBUTES,
                                                         shareAll, nullptr, OPEN_EXISTING, 0, nullptr));
    std::vector<ByteRange> ranges;
    if (!file || !queryAllocatedRanges(file.get(), size, ranges)) return size;
    return planOverwrite(size, 0, &ranges).dataBytes;
}

}  // namespace engine
