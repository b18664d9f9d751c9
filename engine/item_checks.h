#pragma once
// The checks that make a held item: an item is opened by its name in its held
// folder and everything that decides whether it may be erased is read on that
// handle; only an item that passes is handed back, held, for its erase.

#include <string>
#include <string_view>

#include "engine/failure.h"
#include "engine/held.h"
#include "engine/held_folder.h"
#include "engine/identity.h"

namespace engine {

// Checks the file at path (plain or long form) on a handle opened by its name
// in its held folder, before anything about it changes: that it is a file,
// where it really lies (its spelling, its final path and every folder on the
// way to it, by identity, against the run's protected folders), that it and
// the folder holding its name are what was captured (when something was),
// that its data is here (not stored online only), what kind of reparse point
// it is, and that it has no other name. The held file, or why it is refused.
Outcome<HeldItem> checkFile(std::wstring_view path, const Captured& captured, EraseRun& run);

// True when the name at path (plain or long form) opens something that is
// not an entry of its folder: a unix link under Wine, which checkFile
// refuses. A run asks it before it erases anything of files whose names share
// one identity, since a link to a file erased no longer opens.
bool leadsElsewhere(std::wstring_view path, EraseRun& run);

// Checks the folder at longPath the same way for the folder phase: that it is
// still the folder captured, that it lies nowhere protected, and that it is
// a link or empty (listed through its own handle). A folder that cannot be
// told so stays: renaming it could rename what it leads to. The held folder
// (kind Folder or Link), or why it stays.
Outcome<HeldItem> checkFolder(const std::wstring& longPath, const FileIdentity& captured, EraseRun& run);

}  // namespace engine
