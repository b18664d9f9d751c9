#pragma once
// The plugin's exports, as the file manager calls them. Names stay plain in
// both builds: plugin.def lists them and the linker's --kill-at drops the
// stdcall "@n" that the 32-bit build would otherwise add. Every export is a
// thin boundary: it converts its arguments, calls the module that does the
// work, and turns any exception into a defined host result.

#include <windows.h>

#include "common/host_interface.h"

extern "C" {

// Initialisation: stores the plugin number and the progress callback; always 0.
int WINAPI FsInit(int pluginNumber, host::ProgressCallbackA progress, host::LogCallbackA log,
                  host::RequestCallbackA request) noexcept;
int WINAPI FsInitW(int pluginNumber, host::ProgressCallbackW progress, host::LogCallbackW log,
                   host::RequestCallbackW request) noexcept;

// Writes the panel's name, cut to maxLength - 1 characters and terminated;
// a length below 1 leaves the buffer untouched.
void WINAPI FsGetDefRootName(char* name, int maxLength) noexcept;

// Start (startOrEnd 0) or end of a host operation; only the two Put
// operations open and close a Move capture. The end of a capture runs the
// erase before it returns.
void WINAPI FsStatusInfo(const char* remoteFolder, int startOrEnd, int operation) noexcept;
void WINAPI FsStatusInfoW(const wchar_t* remoteFolder, int startOrEnd, int operation) noexcept;

// A file put into the panel: collected during a Move capture (0), erased at
// once outside one, refused with a notice for a Copy (5).
int WINAPI FsPutFile(const char* localName, const char* remoteName, int copyFlags) noexcept;
int WINAPI FsPutFileW(const wchar_t* localName, const wchar_t* remoteName, int copyFlags) noexcept;

// A folder put into the panel: recorded during a capture; always 1, nothing
// is created anywhere.
int WINAPI FsMkDir(const char* remoteFolder) noexcept;
int WINAPI FsMkDirW(const wchar_t* remoteFolder) noexcept;

// Listing of the panel's root. FsFindFirst(W) returns a handle that the host
// gives back to FsFindClose, or INVALID_HANDLE_VALUE with last error 18 for
// an empty folder (every path but "\").
HANDLE WINAPI FsFindFirst(const char* path, WIN32_FIND_DATAA* findData) noexcept;
HANDLE WINAPI FsFindFirstW(const wchar_t* path, WIN32_FIND_DATAW* findData) noexcept;
int WINAPI FsFindNext(HANDLE listing, WIN32_FIND_DATAA* findData) noexcept;
int WINAPI FsFindNextW(HANDLE listing, WIN32_FIND_DATAW* findData) noexcept;
int WINAPI FsFindClose(HANDLE listing) noexcept;

// Copies an embedded document out of the panel; host file result.
int WINAPI FsGetFile(const char* remoteName, const char* localName, int copyFlags,
                     const void* remoteInfo) noexcept;
int WINAPI FsGetFileW(const wchar_t* remoteName, const wchar_t* localName, int copyFlags,
                      const void* remoteInfo) noexcept;

// "open" and "properties" on an entry: 0 after the about text, 1 for a verb
// the plugin does not handle, -1 when the host opens the document itself.
int WINAPI FsExecuteFile(HWND mainWindow, const char* remoteName, const char* verb) noexcept;
int WINAPI FsExecuteFileW(HWND mainWindow, const wchar_t* remoteName, const wchar_t* verb) noexcept;

}  // extern "C"
