#pragma once
// Aliases made the way Wine knows them: a unix symbolic link on the Linux
// side of the prefix. Wine follows such a link wherever it lies, so one in a
// folder acts as a folder link (a junction or symbolic link on Windows), and
// one in the prefix's dosdevices folder is another drive letter (a second
// letter or subst on Windows). GetFinalPathNameByHandleW resolves both to the
// real C:\ path, as Windows does for its own aliases. And file systems of
// their own, mounted inside a drive on the Linux side.
//
// Wine starts Linux programs without waiting for them, so each link waits
// until it answers under its Windows name, and its removal until it no
// longer does; a shell command writes a file last, which is waited for.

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

// Makes a file named name (UTF-8; any name Linux takes, such as one holding
// '?' or '|', which no Windows call can make) in the existing folder, holding
// text, on the Linux side. True once it is there.
bool makeFileOnLinuxSide(const std::wstring& folder, const std::string& name, const std::string& text);

// Another program on the Linux side timed by inotify: once the file watched
// has been opened the given number of times (by anyone), it renames the
// folder moved to away and puts a unix link to victim in its place at once,
// between two calls of the plugin that a Windows thread could not come
// between. Gives up after 30 s.
class SwapAtOpen {
public:
    SwapAtOpen(const std::wstring& watched, int opens, const std::wstring& moved, const std::wstring& away,
               const std::wstring& victim);
    ~SwapAtOpen();
    SwapAtOpen(const SwapAtOpen&) = delete;
    SwapAtOpen& operator=(const SwapAtOpen&) = delete;

    bool started() const { return started_; }
    // True once the swap was made (waits up to 5 s for it).
    bool swapped() const;

private:
    std::wstring moved_;
    std::wstring marker_;
    std::wstring script_;
    std::string unixMoved_;
    bool started_ = false;
};

// True when path (a Windows path in an existing folder) is a unix link, as
// the Linux side sees it: Wine lists no link that leads nowhere.
bool isUnixLink(const std::wstring& path);

// Wine knows a drive's root by its inode, from a list it reads again only
// when the clock's second has changed since the last reading. A drive made
// (or removed), or a drive root made anew in a new inode (after a Move
// erased it), counts only from then on; until then final paths still name
// what was, and the files' volume is told differently, their identities with
// it. So this waits until the folder's final path is the drive's root
// driveRoot ("X:\", named true) or is not (named false): a second at most,
// some 3 s allowed. False when that time passed.
bool waitUntilWineNames(const std::wstring& folder, const std::wstring& driveRoot, bool named);

class UnixLink {
public:
    // A link named linkPath (a Windows path in an existing folder, or a drive
    // letter "X:") that leads to the existing folder or file target.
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

// A fresh tmpfs mounted on the existing empty folder at, as root mounts one
// on the Linux side; Wine shows it as part of the drive the folder is on,
// with no serial number of its own. Each tmpfs numbers its entries from the
// same start, so entries made in the same order on two of them have equal
// file numbers. Unmounted when the record goes (lazily: a handle left open
// cannot keep it).
class UnixMount {
public:
    explicit UnixMount(const std::wstring& at);
    ~UnixMount();
    UnixMount(const UnixMount&) = delete;
    UnixMount& operator=(const UnixMount&) = delete;

    bool made() const { return made_; }
    // Why it was not made (not root, no mount here), for a skip line.
    const std::string& failure() const { return failure_; }

private:
    std::wstring at_;
    std::string unixAt_;
    bool made_ = false;
    std::string failure_;
};

}  // namespace testing_support
