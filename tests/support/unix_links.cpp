#include "tests/support/unix_links.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cwctype>
#include <vector>

#include "common/names.h"
#include "tests/engine_fakes.h"
#include "tests/support/temp_folder.h"

namespace testing_support {

namespace {

using UnixFileNameCall = char*(CDECL*)(LPCWSTR);

// Wine's own export; absent on Windows. Through void* because the address
// comes typed as a function without parameters.
UnixFileNameCall unixFileNameCall() {
    const FARPROC address = GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name");
    return reinterpret_cast<UnixFileNameCall>(reinterpret_cast<void*>(address));
}

std::string toUtf8(const std::wstring& text) {
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(), length, nullptr,
                        nullptr);
    return narrow;
}

std::wstring fromUtf8(const std::string& text) {
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}

// Starts a Linux program; Wine gives no way to wait for it.
bool startUnixCommand(const std::wstring& commandLine) {
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    std::wstring line = commandLine;
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        return false;
    }
    // Nothing is closed: for a Linux program Wine hands back no process
    // handle and leaves a stale value as the thread's (0xD was seen in
    // 32-bit Wine). In 64-bit Wine such a value can be a handle of this
    // program's own: closing it closed the test's standard output (0xC),
    // whose number the next file opened then took.
    return true;
}

// Up to ten seconds for a Linux program to have done its work.
bool waitUntilReachable(const std::wstring& path, bool wanted) {
    for (int tries = 0; tries < 1000; ++tries) {
        if (exists(path) == wanted) return true;
        Sleep(10);
    }
    return false;
}

std::wstring quotedUnix(const std::string& path) { return L"\"" + fromUtf8(path) + L"\""; }

bool isDriveLetter(const std::wstring& path) { return path.size() == 2 && path[1] == L':'; }

}  // namespace

bool canMakeUnixLinks() { return unixFileNameCall() != nullptr; }

std::string unixPathOf(const std::wstring& windowsPath) {
    const UnixFileNameCall call = unixFileNameCall();
    if (call == nullptr) return {};
    // In the long form, so that a name ending in a dot or a blank is not
    // taken for its look-alike.
    char* path = call(engine::toLongPath(windowsPath).c_str());
    if (path == nullptr) return {};
    std::string result = path;
    HeapFree(GetProcessHeap(), 0, path);
    while (result.size() > 1 && result.back() == '/') result.pop_back();
    return result;
}

std::wstring unusedDriveLetter() {
    // Wine's list of drives misses the letters made by links since it
    // started; such a letter answers under its root all the same.
    const DWORD used = GetLogicalDrives();
    for (wchar_t letter = L'M'; letter <= L'Y'; ++letter) {
        if ((used & (1u << (letter - L'A'))) == 0 && !exists(std::wstring{letter, L':', L'\\'})) {
            return std::wstring{letter, L':'};
        }
    }
    return {};
}

bool renameOnLinuxSide(const std::wstring& from, const std::wstring& to) {
    const std::string unixFrom = unixPathOf(from);
    const std::size_t slash = unixFrom.rfind('/');
    const std::size_t toSlash = to.rfind(L'\\');
    if (unixFrom.empty() || slash == std::string::npos || toSlash == std::wstring::npos) return false;
    const std::string unixTo = unixFrom.substr(0, slash + 1) + toUtf8(to.substr(toSlash + 1));
    // -T: a folder of the new name is replaced, never entered.
    return startUnixCommand(L"/bin/mv -T " + quotedUnix(unixFrom) + L" " + quotedUnix(unixTo)) &&
           waitUntilReachable(to, true) && waitUntilReachable(from, false);
}

bool waitUntilWineNames(const std::wstring& folder, const std::wstring& driveRoot, bool named) {
    for (int tries = 0; tries < 300; ++tries) {
        const std::wstring finalPath = engine_fakes::finalPathOfPath(folder);
        const bool isRoot = common::samePath(finalPath, driveRoot);
        if (!finalPath.empty() && isRoot == named) return true;
        Sleep(10);
    }
    return false;
}

UnixLink::UnixLink(const std::wstring& linkPath, const std::wstring& target) {
    const std::string unixTarget = unixPathOf(target);
    if (isDriveLetter(linkPath)) {
        // "C:\" is ".../dosdevices/c:" on the Linux side; its neighbours are
        // the other drive letters, named in lower case.
        const std::string drives = unixPathOf(L"C:\\");
        const std::size_t slash = drives.rfind('/');
        if (slash != std::string::npos) {
            unixLink_ = drives.substr(0, slash + 1) + static_cast<char>(std::towlower(linkPath[0])) + ":";
        }
        path_ = linkPath + L"\\";
    } else {
        const std::size_t slash = linkPath.rfind(L'\\');
        const std::string folder = slash == std::wstring::npos ? std::string() : unixPathOf(linkPath.substr(0, slash));
        if (!folder.empty()) {
            unixLink_ = folder + "/" + toUtf8(linkPath.substr(slash + 1));
        }
        path_ = linkPath;
    }
    if (unixTarget.empty() || unixLink_.empty()) {
        ADD_FAILURE() << "no Linux path for the link or its target";
        return;
    }
    // -n: an existing link of that name is never followed, so the new link
    // cannot land inside the folder an old one leads to.
    made_ = startUnixCommand(L"/bin/ln -sn " + quotedUnix(unixTarget) + L" " + quotedUnix(unixLink_)) &&
            waitUntilReachable(path_, true);
    EXPECT_TRUE(made_) << "the link was not made";
}

UnixLink::~UnixLink() {
    if (unixLink_.empty()) return;
    // rm removes the link itself, never what it leads to.
    if (startUnixCommand(L"/bin/rm -f " + quotedUnix(unixLink_))) {
        EXPECT_TRUE(waitUntilReachable(path_, false)) << "the link was not removed";
    }
}

namespace {

// Runs a Linux shell command line and waits until it has written the file
// done (a Windows path), which it does last; up to ten seconds. The file's
// text, and the file removed.
std::string runShellAndWait(const std::string& script, const std::wstring& done) {
    if (!startUnixCommand(L"/bin/sh -c \"" + fromUtf8(script) + L"\"") || !waitUntilReachable(done, true)) {
        return "no answer";
    }
    std::string text;
    // Written by a shell that may not have closed it yet.
    for (int tries = 0; tries < 100 && text.empty(); ++tries) {
        const std::vector<std::uint8_t> bytes = readFile(done);
        text.assign(bytes.begin(), bytes.end());
        if (text.empty()) Sleep(10);
    }
    DeleteFileW(engine::toLongPath(done).c_str());
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

}  // namespace

bool makeFileOnLinuxSide(const std::wstring& folder, const std::string& name, const std::string& text) {
    const std::string unixFolder = unixPathOf(folder);
    return !unixFolder.empty() && runShellAndWait("printf '%s' '" + text + "' > '" + unixFolder + "/" + name +
                                                      "' && echo ok > '" + unixFolder + "/.made'",
                                                  folder + L"\\.made") == "ok";
}

namespace {

// The watcher: inotify through the C library, the swap through the system
// calls themselves, so that nothing slower than a few microseconds lies
// between the open seen and the swap made. A watch on a file reports events
// without names: 16 bytes each.
constexpr char swapAtOpenScript[] = R"(import ctypes, os, sys, time
watched, opens, moved, away, victim, marker = sys.argv[1:7]
libc = ctypes.CDLL(None, use_errno=True)
fd = libc.inotify_init()
libc.inotify_add_watch(fd, watched.encode(), 0x20)
open(marker + '.ready', 'w').close()
seen = 0
end = time.time() + 30
while seen < int(opens) and time.time() < end:
    seen += len(os.read(fd, 4096)) // 16
os.rename(moved, away)
os.symlink(victim, moved)
open(marker + '.swapped', 'w').close()
)";

}  // namespace

SwapAtOpen::SwapAtOpen(const std::wstring& watched, int opens, const std::wstring& moved, const std::wstring& away,
                       const std::wstring& victim)
    : moved_(moved) {
    // Beside the moved folder: inside it, they would be moved with it.
    const std::wstring beside = engine::parentFolderOf(engine::toLongPath(moved));
    script_ = beside + L"\\swap-at-open.py";
    marker_ = beside + L"\\swap-at-open";
    const std::string unixWatched = unixPathOf(watched);
    const std::string unixMoved = unixPathOf(moved);
    const std::string unixVictim = unixPathOf(victim);
    const std::string unixBeside = unixPathOf(beside);
    if (unixWatched.empty() || unixMoved.empty() || unixVictim.empty() || unixBeside.empty()) return;
    writeFile(script_, std::vector<std::uint8_t>(swapAtOpenScript, swapAtOpenScript + sizeof(swapAtOpenScript) - 1));
    const std::string unixAway = unixBeside + "/" + toUtf8(away.substr(away.rfind(L'\\') + 1));
    started_ = startUnixCommand(L"/usr/bin/python3 " + quotedUnix(unixBeside + "/swap-at-open.py") + L" " +
                                quotedUnix(unixWatched) + L" " + std::to_wstring(opens) + L" " +
                                quotedUnix(unixMoved) + L" " + quotedUnix(unixAway) + L" " + quotedUnix(unixVictim) +
                                L" " + quotedUnix(unixBeside + "/swap-at-open")) &&
               waitUntilReachable(marker_ + L".ready", true);
    unixMoved_ = unixMoved;
}

SwapAtOpen::~SwapAtOpen() {
    if (started_ && swapped() && startUnixCommand(L"/bin/rm -f " + quotedUnix(unixMoved_))) {
        waitUntilReachable(moved_, false);
    }
    DeleteFileW((marker_ + L".ready").c_str());
    DeleteFileW((marker_ + L".swapped").c_str());
    DeleteFileW(script_.c_str());
}

bool SwapAtOpen::swapped() const {
    for (int tries = 0; tries < 500; ++tries) {
        if (exists(marker_ + L".swapped")) return true;
        Sleep(10);
    }
    return false;
}

bool isUnixLink(const std::wstring& path) {
    const std::string unixPath = unixPathOf(path);
    return !unixPath.empty() && runShellAndWait("if [ -L '" + unixPath + "' ]; then echo yes; else echo no; fi > '" +
                                                    unixPath + ".is-link'",
                                                path + L".is-link") == "yes";
}

UnixMount::UnixMount(const std::wstring& at) : at_(at), unixAt_(unixPathOf(at)) {
    if (unixAt_.empty()) {
        failure_ = "no Linux path for the mount point";
        return;
    }
    const std::wstring done = at + L".mounted";
    // The error text, when there is one, is what the skip line says.
    const std::string answer = runShellAndWait("if mount -t tmpfs -o size=16m shredmoor-test '" + unixAt_ +
                                                   "' 2>'" + unixAt_ + ".error'; then echo ok; else cat '" +
                                                   unixAt_ + ".error'; echo; fi > '" + unixAt_ + ".mounted'; rm -f '" +
                                                   unixAt_ + ".error'",
                                               done);
    made_ = answer == "ok";
    if (!made_) failure_ = "cannot mount a tmpfs here: " + (answer.empty() ? std::string("no reason given") : answer);
}

UnixMount::~UnixMount() {
    if (!made_) return;
    const std::string answer =
        runShellAndWait("if umount -l '" + unixAt_ + "'; then echo ok; else echo failed; fi > '" + unixAt_ + ".unmounted'",
                        at_ + L".unmounted");
    EXPECT_EQ(answer, "ok") << "the tmpfs was not unmounted";
}

}  // namespace testing_support
