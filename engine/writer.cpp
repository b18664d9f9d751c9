/*
 * Runs every operation on the one handle the writer owns. The handle's file pointer carries over
 * between calls: moveTo sets it, write advances it and cutAt leaves it at the cut, so the order of
 * these calls decides where bytes land.
 */
#include "engine/writer.h"

#include <winternl.h>

#include "engine/handles.h"
#include "engine/seam.h"

namespace engine {

bool FileWriter::moveTo(std::uint64_t offset) {
    LARGE_INTEGER distance;
    distance.QuadPart = static_cast<LONGLONG>(offset);
    return seam::calls.moveFilePointer(file_.get(), distance, nullptr, FILE_BEGIN);
}

// Zeroed first, so a call that fails early cannot leave the count of an earlier write in written.
bool FileWriter::write(const std::uint8_t* bytes, DWORD size, DWORD& written) {
    written = 0;
    return seam::calls.writeFile(file_.get(), bytes, size, &written, nullptr);
}

bool FileWriter::flush() { return seam::calls.flushFile(file_.get()); }

// The cut falls at the file pointer, so a failed move must stop it: otherwise the data would be
// cut wherever the last write ended.
bool FileWriter::cutAt(std::uint64_t size) { return moveTo(size) && seam::calls.cutFile(file_.get()); }

bool FileWriter::readSizes(Sizes& sizes) const {
    FILE_STANDARD_INFO standard{};
    if (!seam::calls.readStandardInfo(file_.get(), standard)) return false;
    // Negative sizes would turn into ranges that never end.
    sizes.data = standard.EndOfFile.QuadPart > 0 ? static_cast<std::uint64_t>(standard.EndOfFile.QuadPart) : 0;
    sizes.allocated =
        standard.AllocationSize.QuadPart > 0 ? static_cast<std::uint64_t>(standard.AllocationSize.QuadPart) : 0;
    sizes.links = standard.NumberOfLinks;
    return true;
}

bool FileWriter::readAllocatedRanges(std::uint64_t dataSize, std::vector<ByteRange>& ranges) const {
    return queryAllocatedRanges(file_.get(), dataSize, ranges);
}

// The listing's present size is the room offered; nothing here grows it, so the caller sizes it
// beforehand.
NTSTATUS FileWriter::readStreamListing(std::vector<std::uint8_t>& listing) const {
    return seam::calls.readStreamListing(file_.get(), listing.data(), static_cast<ULONG>(listing.size()));
}

// The new writer owns a handle of its own, so its writes leave this writer's position alone.
std::optional<FileWriter> FileWriter::openNamedStream(std::wstring_view name, DWORD& error) const {
    common::UniqueFile stream = openRelative(file_.get(), name, RelativeOpen::StreamWriting, error);
    if (!stream) return std::nullopt;
    return FileWriter(std::move(stream));
}

}  // namespace engine
