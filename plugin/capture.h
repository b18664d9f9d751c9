#pragma once
// The Move capture: while the host moves files into the panel nothing is
// erased; each file and folder is only recorded, and the end of the operation
// hands the whole collection to one confirmed batch run.

#include <string>

#include "batch/request.h"

namespace plugin {

// The Move being collected. captureOpen is true from the start notification
// of a Put operation to its end; the script entry refuses to run meanwhile.
extern batch::EraseRequest moveCapture;

inline constexpr wchar_t copyNoticeText[] =
    L"Copy (F5) does not erase anything.\n\nUse Move (F6) to securely erase the selected files.";

// Start (start true) or end of a host operation. Only the two Put operations
// count; the end runs the batch, inside this call, when files were collected.
void statusChanged(bool start, int operation);

// One file put into the panel; returns the host's file result. An absent
// panel name arrives as the empty string. While an erase is under way every
// file is answered with the user-abort result and left alone.
int receiveFile(const std::wstring& localPath, const std::wstring& panelName, int copyFlags);

// One folder put into the panel; recorded only while a capture is open.
void receiveFolder(const std::wstring& panelPath);

}  // namespace plugin
