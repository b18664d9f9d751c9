#pragma once
// Memory that runs out on request: while failAllocationsFrom is not 0, every
// allocation of at least that many bytes throws std::bad_alloc. It replaces
// the allocation of the whole test program, the plugin's code linked into it
// included, so exactly one source file of a program may include this header.

#include <cstdlib>
#include <new>

namespace testing_support {

inline std::size_t failAllocationsFrom = 0;

}  // namespace testing_support

// The compiler sees free() meet what operator new returned, which is right
// for this pair only.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    const std::size_t limit = testing_support::failAllocationsFrom;
    if (limit != 0 && size >= limit) throw std::bad_alloc();
    if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
    throw std::bad_alloc();
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
