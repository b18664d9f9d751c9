#pragma once
// Names and paths as text: compared as the file system compares names, and
// cut into the folder and the last part. Nothing here touches the file
// system; where the text cannot tell (a platform that rewrites a name), the
// engine's names module decides by the object's identity.

#include <string_view>

namespace common {

// True when the two names or paths are the same for the file system: equal
// after the system's own case folding (CompareStringOrdinal ignoring case),
// no linguistic rules, so "straße" is not "STRASSE".
bool samePath(std::wstring_view a, std::wstring_view b) noexcept;

// The order of the same comparison: a comes before b. Letters fold to upper
// case, so "_" sorts after every letter.
bool sortsBefore(std::wstring_view a, std::wstring_view b) noexcept;

// sortsBefore as an ordering for sorted containers and searches.
struct NameOrder {
    bool operator()(std::wstring_view a, std::wstring_view b) const noexcept { return sortsBefore(a, b); }
};

// What follows the path's last backslash: the whole path when it has none,
// nothing when it ends in one.
std::wstring_view lastPartOf(std::wstring_view path) noexcept;

// What comes before the path's last backslash; empty when it has none.
std::wstring_view folderPartOf(std::wstring_view path) noexcept;

}  // namespace common
