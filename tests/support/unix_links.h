#pragma once
// Aliases made the way Wine knows them: a unix symbolic link on the Linux
// side of the prefix. Wine follows such a link wherever it lies, so one in a
// folder acts as a folder link (a junction or symbolic link on Windows), and
// one in the prefix's dosdevices folder is another drive letter (a second
// letter or subst on Windows). GetFinalPathNameByHandleW resolves both to the
// real C:\ path, as Windows does for its own aliases.
//
// Wine starts Linux programs without waiting for them, so each link waits
// until it answers under its Windows name, and its removal until it no
// longer does.

#include <string>

namespace testing_support {

// True under Wine, which can name the Linux side of a path.
bool canMakeUnixLinks();

// The Linux path of an existing Windows path; empty when it has none.
std::string unixPathOf(const std::wstring& windowsPath);

// The first drive letter from M: on that is not in use, as "M:".
std::wstring unusedDriveLetter();

// Renames the existing file or folder from to to (Windows paths in one
// folder) on the Linux side, as another program would, past whatever
// handles this process holds. True once from no longer answers and to does.
bool renameOnLinuxSide(const std::wstring& from, const std::wstring& to);

class UnixLink {
public:
    // A link named linkPath (a Windows path in an existing folder, or a drive
    // letter "X:") that leads to the existing folder target.
    UnixLink(const std::wstring& linkPath, const std::wstring& target);
    ~UnixLink();
    UnixLink(const UnixLink&) = delete;
    UnixLink& operator=(const UnixLink&) = delete;

    bool made() const { return made_; }
    // The Windows path that reaches target through the link ("X:\" for a
    // drive letter), without a trailing backslash otherwise.
    const std::wstring& path() const { return path_; }

private:
    std::string unixLink_;
    std::wstring path_;
    bool made_ = false;
};

}  // namespace testing_support
