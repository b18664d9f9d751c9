#pragma once
// Random overwrite of byte ranges and named data streams.

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "progress/reporter.h"

namespace engine {

constexpr std::size_t eraseBlockSize = 1048576;

// The one buffer of a file's erase: eraseBlockSize bytes, zero-filled. Null
// when the memory could not be had.
struct EraseBufferRelease {
    void operator()(std::uint8_t* bytes) const noexcept;
};
using EraseBuffer = std::unique_ptr<std::uint8_t[], EraseBufferRelease>;
[[nodiscard]] EraseBuffer allocateEraseBuffer() noexcept;

// Writes random bytes over [start, end) in blocks of at most eraseBlockSize,
// updating the reporter after each block and stopping at a block boundary
// once reporter.cancelled is set; then flushes. True when written (or
// stopped by cancel) and flushed; false with reason set otherwise.
[[nodiscard]] bool overwriteRange(HANDLE file, std::uint64_t start, std::uint64_t end,
                                  std::uint8_t* buffer, progress::ProgressReporter& reporter,
                                  std::wstring& reason);

// Overwrites every named data stream of the file over its own size. True also
// when the file has none or they cannot be listed; false at the first stream
// that cannot be opened or written, with reason set.
[[nodiscard]] bool overwriteAlternateStreams(const std::wstring& longPath, std::uint8_t* buffer,
                                             progress::ProgressReporter& reporter,
                                             std::wstring& reason);

// The system's one-line text for an error code, or "unknown error".
std::wstring systemErrorText(DWORD code);

}  // namespace engine
