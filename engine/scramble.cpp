#include "engine/scramble.h"

#include <windows.h>

#include <cstdint>
#include <vector>

#include "common/names.h"
#include "engine/seam.h"

namespace engine {

namespace {

constexpr std::wstring_view nameAlphabet = L"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

}  // namespace

std::wstring randomName(std::size_t length) {
    const std::size_t count = length == 0 ? 1 : length;
    std::vector<std::uint8_t> bytes(count, 0);
    // The status is not examined: the name only has to hide the old one, and
    // a failed source leaves zero bytes, which still give a valid name ("A"s).
    // The file's contents were destroyed before any name is drawn.
    (void)seam::calls.randomSource(nullptr, bytes.data(), static_cast<ULONG>(count),
                                   BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    std::wstring name;
    name.reserve(count);
    for (std::uint8_t b : bytes) name.push_back(nameAlphabet[b % nameAlphabet.size()]);
    return name;
}

std::wstring randomNameOtherThan(std::size_t length, std::wstring_view name) {
    // A one-letter name would otherwise keep its entry one time in 36. The
    // name is still drawn at random; only a draw equal to name has its first
    // character moved on by one.
    std::wstring drawn = randomName(length);
    if (common::samePath(drawn, name)) {
        drawn[0] = nameAlphabet[(nameAlphabet.find(drawn[0]) + 1) % nameAlphabet.size()];
    }
    return drawn;
}

}  // namespace engine
