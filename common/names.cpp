/*
 * Compares and cuts names purely as text; the cutting functions return views into the caller's
 * path, which must outlive them.
 */
#include "common/names.h"

#include <windows.h>

namespace common {

namespace {

int compareIgnoringCase(std::wstring_view a, std::wstring_view b) noexcept {
    // Lengths are passed because a view need not be terminated. A failed call gives 0, neither
    // equal nor less, so both callers answer false.
    return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE);
}

}  // namespace

bool samePath(std::wstring_view a, std::wstring_view b) noexcept { return compareIgnoringCase(a, b) == CSTR_EQUAL; }

bool sortsBefore(std::wstring_view a, std::wstring_view b) noexcept {
    return compareIgnoringCase(a, b) == CSTR_LESS_THAN;
}

std::wstring_view lastPartOf(std::wstring_view path) noexcept {
    // npos + 1 is 0: a path without a backslash is all last part.
    return path.substr(path.rfind(L'\\') + 1);
}

std::wstring_view folderPartOf(std::wstring_view path) noexcept {
    const std::size_t slash = path.rfind(L'\\');
    return slash == std::wstring_view::npos ? std::wstring_view() : path.substr(0, slash);
}

}  // namespace common
