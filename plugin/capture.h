#pragma once
// The Move capture: while the host moves files into the panel nothing is
// erased; each file and folder is only recorded (in the erase session's
// moveCapture), and the end of the operation hands the whole collection to
// one confirmed batch run. The script entry refuses to run meanwhile.

#include <string>

namespace plugin {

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
