#pragma once
// A stand-in for the file manager: loads a plugin library and calls its
// exports in the order and with the arguments the real host uses, so tests
// and a person at a Wine console can watch the plugin work without the host.
// Message boxes the plugin opens are answered by standin::MessageBoxAnswerer,
// which the caller sets up around the calls.

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/handle.h"
#include "plugin/exports.h"

namespace standin {

struct ModuleTraits {
    using pointer = HMODULE;
    static pointer empty() noexcept { return nullptr; }
    static void close(pointer module) noexcept { FreeLibrary(module); }
};

// The script entry, called by a script inside the host's process.
using ScriptEntry = std::int32_t(WINAPI*)();

// The loaded library and every export the host (or a script) calls.
struct Plugin {
    common::UniqueHandle<ModuleTraits> module;
    decltype(&FsInit) fsInit = nullptr;
    decltype(&FsInitW) fsInitW = nullptr;
    decltype(&FsGetDefRootName) fsGetDefRootName = nullptr;
    decltype(&FsStatusInfo) fsStatusInfo = nullptr;
    decltype(&FsStatusInfoW) fsStatusInfoW = nullptr;
    decltype(&FsPutFile) fsPutFile = nullptr;
    decltype(&FsPutFileW) fsPutFileW = nullptr;
    decltype(&FsMkDir) fsMkDir = nullptr;
    decltype(&FsMkDirW) fsMkDirW = nullptr;
    decltype(&FsFindFirst) fsFindFirst = nullptr;
    decltype(&FsFindFirstW) fsFindFirstW = nullptr;
    decltype(&FsFindNext) fsFindNext = nullptr;
    decltype(&FsFindNextW) fsFindNextW = nullptr;
    decltype(&FsFindClose) fsFindClose = nullptr;
    decltype(&FsGetFile) fsGetFile = nullptr;
    decltype(&FsGetFileW) fsGetFileW = nullptr;
    decltype(&FsExecuteFile) fsExecuteFile = nullptr;
    decltype(&FsExecuteFileW) fsExecuteFileW = nullptr;
    ScriptEntry shredmoorGo = nullptr;
};

// Loads the library and resolves every export by its plain name. False, with
// the reason, when the library does not load or an export is missing.
[[nodiscard]] bool loadPlugin(const std::wstring& path, Plugin& plugin, std::wstring& reason);

// The plugin's file name for a host of this program's kind (64- or 32-bit).
inline constexpr const wchar_t* shippedPluginName =
    sizeof(void*) == 8 ? L"Shredmoor.wfx64" : L"Shredmoor.wfx";

// The plugin that the build puts beside the running program.
[[nodiscard]] bool loadShippedPlugin(Plugin& plugin, std::wstring& reason);

// path of a file in the folder of the running program (where the build puts
// the plugin beside the tests and the stand-in host).
std::wstring besideThisProgram(const std::wstring& fileName);

// One call of the host's progress callback.
struct ProgressCall {
    int pluginNumber = 0;
    std::wstring source;
    std::wstring target;
    int percent = 0;
    int answer = 0;  // what the stand-in answered (non-zero = abort)
};

// The callback carries no context, so its record is process-wide.
struct ProgressRecorder {
    std::vector<ProgressCall> calls;
    int abortAtCall = -1;  // 0-based call that answers "abort"; -1 = never
    std::function<void(const ProgressCall&)> onCall;
};
extern ProgressRecorder progressRecorder;

// FsInitW with the recording wide callback (FsInit with the ANSI one as well
// when ansiToo, called first as the host does).
void initialise(const Plugin& plugin, int pluginNumber, bool ansiToo = false);

// FsGetDefRootName into a buffer of length characters (plus guard bytes).
std::string rootName(const Plugin& plugin, int length);

struct Listing {
    bool opened = false;  // FsFindFirstW gave a handle
    DWORD lastError = 0;  // read right after a failed FsFindFirstW
    std::vector<WIN32_FIND_DATAW> entries;
};
// FsFindFirstW, FsFindNextW until 0, FsFindClose.
Listing listFolder(const Plugin& plugin, const wchar_t* path);

// One call the host made during a Put operation.
struct HostCall {
    enum Kind { Start, MkDir, Put, End } kind = Start;
    std::wstring localPath;  // Put: the local file
    std::wstring panelPath;  // MkDir and Put: "\relative"; Start/End: the panel folder
    int flags = 0;           // Put: copy flags
    int result = 0;          // MkDir and Put: the plugin's answer
};

// Moves (or copies) files and folders into the panel's root as the host does:
// start notification of operation 5, then per folder FsMkDirW("\rel") and its
// files FsPutFileW(local, "\rel\name", flags), subfolders after the files,
// then the end notification, inside which a Move is erased. Panel paths are
// relative to each source's parent folder. onCall, when set, sees each
// notification just before it is made and each other call once it returned.
std::vector<HostCall> putIntoPanel(const Plugin& plugin, const std::vector<std::wstring>& sources,
                                   bool move,
                                   const std::function<void(const HostCall&)>& onCall = {});

// Handles every message waiting in the calling thread's queue, as the host's
// own loop does between the calls of an operation. Written apart from the
// plugin's pump: the stand-in shares no code with what it drives.
void pumpPending();

// A hidden top-level window standing for the host's main window, handed to
// FsExecuteFileW as the owner of the about text.
common::UniqueWindow createHostWindow();

// "Yes" for IDYES and so on; the number for an unknown id.
std::wstring buttonName(int id);
// "MB_YESNO|MB_ICONWARNING|MB_DEFBUTTON2" for a recorded style.
std::wstring styleName(UINT style);

}  // namespace standin
