#pragma once
// Copying an embedded document out of the panel, and the two verbs of the
// panel's entries (open, properties) with the about text.

#include <windows.h>

#include <string>

#include "plugin/listing.h"

namespace plugin {

// The document whose name equals the panel path without its leading
// backslash, letter case ignored; null for an absent path, one without the
// backslash, or no such document.
const DocumentEntry* findDocument(const wchar_t* panelPath);

// Writes the document named by panelPath to localPath; the host's file
// result (0 ok, 1 exists, 2 not found, 4 write error, 5 abort, 6 move).
// Progress goes to the host's callback: 0 % before writing, 100 % after.
int copyDocumentOut(const wchar_t* panelPath, const std::wstring& localPath, int copyFlags);

// The verb on a panel entry: -1 lets the host open a document itself; the
// about text (owned by mainWindow) for "open" or "properties" on anything
// else, then 0; 1 for every verb not handled.
int executeEntry(HWND mainWindow, const wchar_t* panelPath, const wchar_t* verb);

}  // namespace plugin
