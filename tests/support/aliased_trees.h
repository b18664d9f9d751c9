#pragma once
// Three small trees, one in the Windows folder, one in the Program Files
// folder and one in an ordinary folder, and the ways to reach each of them
// through an alias whose spelling hides where it leads: another drive letter
// and a link in a parent folder. For tests that a protected file is known by
// where it really is and an ordinary one is still erased. Everything is
// removed again when the record goes.

#include <memory>
#include <string>
#include <vector>

#include "tests/support/unix_links.h"

namespace testing_support {

class AliasedTrees {
public:
    // scratch: a test's own temp folder; the links and the ordinary tree go there.
    explicit AliasedTrees(const std::wstring& scratch);
    ~AliasedTrees();
    AliasedTrees(const AliasedTrees&) = delete;
    AliasedTrees& operator=(const AliasedTrees&) = delete;

    // Every alias answered.
    bool made() const;

    struct Way {
        std::string name;
        std::wstring realPath;   // the tree's folder as it is
        std::wstring aliasPath;  // the same folder through the alias
        bool isProtected = false;
    };
    std::vector<Way> ways() const;

    // Makes each tree the root of a drive letter of its own as well, as a
    // volume mounted in a folder is on Windows: Wine then names every file
    // in a tree by that letter (W:\a.txt), in its final path too, and only
    // the folders on the way of the other ways tell where the tree lies.
    // False when a drive could not be made, or Wine did not take it up
    // within a few seconds.
    bool rootDrivesInTrees();

    // A tree holds a.txt (read-only and hidden), sub\b.bin and the empty
    // folder empty\. (Re)writes it at folder.
    static void build(const std::wstring& folder);
    // True when the tree at folder is exactly as build left it, attributes
    // and the change time of a.txt (which setting its attributes, even to
    // the same word, moves) included.
    static bool intact(const std::wstring& folder);
    // The summary of a run that refused both files of the tree reached as
    // folder, a.txt first, because they lie in a protected folder.
    static std::wstring protectedSummary(const std::wstring& folder);

private:
    std::wstring windowsTree_;
    std::wstring programFilesTree_;
    std::wstring ordinaryTree_;
    std::unique_ptr<UnixLink> drive_;
    std::vector<std::unique_ptr<UnixLink>> rootedDrives_;
    std::vector<std::unique_ptr<UnixLink>> folderLinks_;
    std::vector<Way> ways_;
};

}  // namespace testing_support
