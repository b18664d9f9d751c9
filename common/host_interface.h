#pragma once
// Our own declarations of what the file manager (the host) and the plugin
// exchange: result numbers, copy flags, status operations, callbacks and the
// window messages of its main window. Written from the host's documented
// behaviour; nothing here is taken from the host's SDK.

#include <windows.h>

#include <cstdint>

namespace host {

// Results of FsPutFile(W) and FsGetFile(W).
enum FileResult : int {
    FileOk = 0,
    FileExists = 1,
    FileNotFound = 2,
    FileReadError = 3,
    FileWriteError = 4,
    FileUserAbort = 5,
    FileNotSupported = 6,
};

// Bits of the copy flags of FsPutFile(W) and FsGetFile(W).
constexpr int copyFlagOverwrite = 1;
constexpr int copyFlagResume = 2;
constexpr int copyFlagMove = 4;

// FsStatusInfo(W): second argument 0 starts an operation, anything else ends it.
constexpr int statusStart = 0;
// The two operations that put files into the panel (one file, several files).
constexpr int operationPutSingle = 4;
constexpr int operationPutMulti = 5;

// Listing: the last error that the host reads as "empty folder".
constexpr DWORD listingNoMoreFiles = ERROR_NO_MORE_FILES;  // 18

// FsExecuteFile(W) results.
constexpr int executeDone = 0;
constexpr int executeError = 1;
constexpr int executeByHost = -1;

// Progress callbacks: plugin number, source, target, percent 0..100.
// A non-zero result asks the plugin to stop.
using ProgressCallbackW = int(WINAPI*)(int pluginNumber, const wchar_t* sourceName,
                                       const wchar_t* targetName, int percentDone);
using ProgressCallbackA = int(WINAPI*)(int pluginNumber, const char* sourceName,
                                       const char* targetName, int percentDone);
// Received at initialisation and never called.
using LogCallbackW = void(WINAPI*)(int pluginNumber, int messageType, const wchar_t* text);
using LogCallbackA = void(WINAPI*)(int pluginNumber, int messageType, const char* text);
using RequestCallbackW = BOOL(WINAPI*)(int pluginNumber, int requestType, const wchar_t* customTitle,
                                       const wchar_t* customText, wchar_t* returnedText, int maxLength);
using RequestCallbackA = BOOL(WINAPI*)(int pluginNumber, int requestType, const char* customTitle,
                                       const char* customText, char* returnedText, int maxLength);

// The host's main window and the messages the script entry sends to it.
inline constexpr wchar_t mainWindowClass[] = L"TTOTAL_CMD";
constexpr UINT messageQuery = WM_USER + 50;    // 1074
constexpr UINT messageCommand = WM_USER + 51;  // 1075
constexpr WPARAM queryActivePanel = 1000;      // 1 = left, else right
constexpr WPARAM querySelectedLeft = 1005;
constexpr WPARAM querySelectedRight = 1006;
constexpr WPARAM queryListBoxLeft = 1;
constexpr WPARAM queryListBoxRight = 2;
constexpr WPARAM commandRereadPanel = 540;
constexpr ULONG_PTR copyDataRequest = 0x5747;  // zero-terminated 8-bit request
constexpr ULONG_PTR copyDataReply = 0x5752;    // UTF-16 answer

}  // namespace host

namespace common {

// What the host handed over at initialisation. Zero until FsInit/FsInitW,
// never cleared afterwards.
struct HostCallbacks {
    std::int32_t pluginNumber = 0;
    host::ProgressCallbackW wideProgressCallback = nullptr;
    host::ProgressCallbackA ansiProgressCallback = nullptr;
};

extern HostCallbacks hostCallbacks;

}  // namespace common
