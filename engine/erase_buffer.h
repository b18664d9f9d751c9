#pragma once
// The buffer the random bytes of an overwrite are drawn into.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace engine {

constexpr std::size_t eraseBlockSize = 1048576;

// eraseBlockSize bytes, zero-filled when made. Null when the memory could not
// be had.
struct EraseBufferRelease {
    void operator()(std::uint8_t* bytes) const noexcept;
};
using EraseBuffer = std::unique_ptr<std::uint8_t[], EraseBufferRelease>;
[[nodiscard]] EraseBuffer allocateEraseBuffer() noexcept;

}  // namespace engine
