#pragma once
// The power to write a held file's data: what the overwrite needs and no
// more. Only a held item makes one (HeldItem::openForWriting), on the handle
// that was shown to reach the file checked, so nothing can write through a
// handle that no check passed.

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "common/handle.h"
#include "engine/inspect.h"

namespace engine {

class HeldItem;

class FileWriter {
public:
    FileWriter(FileWriter&&) noexcept = default;
    FileWriter& operator=(FileWriter&&) noexcept = default;

    // Places the next write at offset. False with the error in GetLastError.
    [[nodiscard]] bool moveTo(std::uint64_t offset);
    // Writes size bytes at the current place; written gets what was written
    // (a failing write may report part of it). False with the error in
    // GetLastError.
    [[nodiscard]] bool write(const std::uint8_t* bytes, DWORD size, DWORD& written);
    // Flushes what was written to the drive. False with the error in
    // GetLastError.
    [[nodiscard]] bool flush();
    // Cuts the data at size. False with the error in GetLastError.
    [[nodiscard]] bool cutAt(std::uint64_t size);

    // The data's size and the bytes allocated to it. False with the error in
    // GetLastError.
    struct Sizes {
        std::uint64_t data = 0;
        std::uint64_t allocated = 0;
        std::uint32_t links = 0;  // names the file has
    };
    [[nodiscard]] bool readSizes(Sizes& sizes) const;
    // The ranges of the first dataSize bytes that hold clusters (needs a
    // writer made with reading); false when the file system cannot tell.
    [[nodiscard]] bool readAllocatedRanges(std::uint64_t dataSize, std::vector<ByteRange>& ranges) const;

    // The file's stream listing (FileStreamInformation) into listing: the
    // native status.
    NTSTATUS readStreamListing(std::vector<std::uint8_t>& listing) const;
    // A writer of the named stream (":name:$DATA") of this very file, opened
    // relative to its handle: nullopt with error set when it cannot be opened.
    std::optional<FileWriter> openNamedStream(std::wstring_view name, DWORD& error) const;

private:
    friend class HeldItem;
    explicit FileWriter(common::UniqueFile file) noexcept : file_(std::move(file)) {}

    common::UniqueFile file_;
};

}  // namespace engine
