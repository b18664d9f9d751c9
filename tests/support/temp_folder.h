#pragma once
// A fresh folder under the temp folder for one test, removed with everything
// in it (read-only, hidden and system files included) when the test ends.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // Plain path, ending with a backslash.
    const std::wstring& path() const { return path_; }
    // path() + relative.
    std::wstring operator/(const std::wstring& relative) const { return path_ + relative; }

private:
    std::wstring path_;
};

// Removes a tree whatever its attributes; missing paths are fine.
void removeTree(const std::wstring& path);

// Creates every missing folder of path.
void makeFolders(const std::wstring& path);

// Writes bytes, creating missing folders; fails the test on error.
void writeFile(const std::wstring& path, const std::vector<std::uint8_t>& bytes);
// A file of size bytes that holds pattern bytes only in the pieces given
// (offset, length). The rest is never written and stays unallocated: real
// holes, on NTFS because the file is made sparse first, and on the Linux
// file systems Wine runs on because they leave unwritten ranges so anyway.
void writeWithHoles(const std::wstring& path, std::uint64_t size,
                    const std::vector<std::pair<std::uint64_t, std::size_t>>& pieces);
// size bytes of a recognisable pattern derived from seed.
std::vector<std::uint8_t> patternBytes(std::size_t size, std::uint8_t seed = 0);
// The file's bytes; empty when it cannot be read.
std::vector<std::uint8_t> readFile(const std::wstring& path);
bool exists(const std::wstring& path);
// Names in a folder, without "." and "..", sorted.
std::vector<std::wstring> listFolder(const std::wstring& folder);

}  // namespace testing_support
