#pragma once
// Every text the user reads, in one table: message boxes, the reasons a file
// was not erased, the progress window, the panel's own entries. The product
// composes its messages from these; the tests compare against them. Texts
// put together around counts and names are split where the count or name
// goes, and each piece says where it stands.

#include "shredmoor_version.h"

// The file manager's name, written once. A macro so that the texts naming it
// are still joined at compile time into plain arrays.
#define SHREDMOOR_HOST_NAME L"Total Commander"

namespace common::texts {

// The caption of every message box.
inline constexpr wchar_t messageCaption[] = L"Shredmoor";
// The panel's name in the host's list of file systems (an ANSI export).
inline constexpr char panelName[] = "Secure Wipe";

// --- The panel's root: its guide entry and the about text.
inline constexpr wchar_t guideEntryName[] = L"Move here to securely wipe";
inline constexpr wchar_t aboutText[] =
    L"Select files and folders in the other panel and press F6 (Move) to send them here.\n\n"
    L"After you confirm, their contents are overwritten with random data, the names are "
    L"scrambled and the files are deleted.\n\n"
    L"Windows and Program Files folders are protected. Open Readme.txt for details on how "
    L"secure erasing is on HDDs and SSDs.\n\n"
    L"Shredmoor " SHREDMOOR_VERSION_TEXT "\n"
    L"Authors: Shredmoor contributors\n"
    L"Licence: MIT\n"
    L"Project: Shredmoor, a secure wipe plugin for " SHREDMOOR_HOST_NAME;
inline constexpr wchar_t copyNoticeText[] =
    L"Copy (F5) does not erase anything.\n\nUse Move (F6) to securely erase the selected files.";

// --- The script entry's refusals, before anything is asked.
inline constexpr wchar_t notInsideHostText[] =
    L"ShredmoorGo works only inside " SHREDMOOR_HOST_NAME L", for example from an Autorun script.";
inline constexpr wchar_t noFolderText[] = SHREDMOOR_HOST_NAME L" did not report the current folder.";
inline constexpr wchar_t notRegularFolderText[] =
    L"Shredmoor can only erase files in a regular folder. Archives, FTP and plugin panels are not supported.";
inline constexpr wchar_t unreadableSelectionText[] =
    L"Shredmoor could not read the selected files in this view. Switch the panel to Brief or Full view and try again.";
// "<lead>\n<folder><name><end>"
inline constexpr wchar_t itemNotFoundLead[] = L"Shredmoor could not find the selected item\n";
inline constexpr wchar_t itemNotFoundEnd[] = L"\n\nNothing was erased.";

// --- The question before a run:
// "You are about to erase 3 files[ in 1 folder] forever. ... confirm.\n"
// followed by a bullet per name and a last bullet of "..." when more follow.
inline constexpr wchar_t confirmationLead[] = L"You are about to erase ";
inline constexpr wchar_t confirmationInFolders[] = L" in ";
inline constexpr wchar_t confirmationEnd[] = L" forever. The operation cannot be reverted. Please confirm.\n";
inline constexpr wchar_t bullet[] = L"\n\u2022 ";
inline constexpr wchar_t moreBullet[] = L"\n\u2022 ...";
// The nouns counted ("1 file", "2 files"), and the verb after them.
inline constexpr wchar_t fileNoun[] = L"file";
inline constexpr wchar_t folderNoun[] = L"folder";
inline constexpr wchar_t pluralEnding = L's';
inline constexpr wchar_t oneWas[] = L" was";
inline constexpr wchar_t manyWere[] = L" were";

// --- The summary after a run, and the message of a run that stopped.
// "Securely erased: 3 files[ and 1 folder]."
inline constexpr wchar_t erasedLead[] = L"Securely erased: ";
inline constexpr wchar_t erasedAndFolders[] = L" and ";
inline constexpr wchar_t erasedEnd[] = L".";
inline constexpr wchar_t paragraph[] = L"\n\n";
// "Cancelled: 2 files were left untouched."
inline constexpr wchar_t cancelledLead[] = L"\n\nCancelled: ";
inline constexpr wchar_t cancelledEnd[] = L" left untouched.";
// "Not erased: 2 files:" then a bullet per file, or "Not erased: 2 files."
// when no list follows.
inline constexpr wchar_t notErasedLead[] = L"\n\nNot erased: ";
inline constexpr wchar_t notErasedListEnd[] = L":";
inline constexpr wchar_t notErasedEnd[] = L".";
// A listed file: "<path> — <reason>".
inline constexpr wchar_t reasonSeparator[] = L" \u2014 ";
// "2 files were compressed, encrypted or sparse. ..."
inline constexpr wchar_t mayRemainElsewhereEnd[] =
    L" compressed, encrypted or sparse. Old copies of their data may remain elsewhere on the disk.";
inline constexpr wchar_t outOfMemoryStop[] = L"Shredmoor stopped because it ran out of memory.";
inline constexpr wchar_t unexpectedErrorStop[] = L"Shredmoor stopped because of an unexpected error.";
inline constexpr wchar_t notReachedUntouched[] = L"The files it had not reached were left untouched.";
// For when memory runs out again while the full text is put together: the
// counts are lost, but the user still learns that the run stopped and that
// what it had not reached is safe.
inline constexpr wchar_t outOfMemoryAgainText[] =
    L"Shredmoor stopped because it ran out of memory.\n\nThe files it had not reached were left untouched.";
// Only a Move can say who removed the files: the host deletes the originals
// itself when it takes their hand-over as done.
inline constexpr wchar_t movedFilesGoneText[] =
    L"The files were already removed by " SHREDMOOR_HOST_NAME L" before Shredmoor could erase them, so they "
    L"were NOT securely wiped.";
inline constexpr wchar_t selectedFilesGoneText[] =
    L"The selected files no longer exist; nothing was overwritten, so they were NOT securely wiped.";

// --- Why a file was not erased (after its path in the summary).
inline constexpr wchar_t protectedReason[] = L"Windows and Program Files folders are protected";
inline constexpr wchar_t onlineOnlyReason[] = L"file is stored online only; not wiped";
inline constexpr wchar_t hardLinksReason[] = L"file has other hard links; not wiped";
inline constexpr wchar_t inUseReason[] = L"file is in use by another program";
// Followed by the system's text.
inline constexpr wchar_t unknownPlaceReason[] = L"cannot tell where the file really is: ";
inline constexpr wchar_t folderReason[] = L"is a folder";
// A name that opens something elsewhere (Wine opens a unix link as its
// target, even when asked for the link itself): the handle holds what the
// link leads to, which was not chosen, and the link itself cannot be reached
// through a handle, so neither is touched.
inline constexpr wchar_t linkElsewhereReason[] = L"file is a link to another place; not wiped";
// The object under the name is not the one handed over; or a handle reopened
// from the checked one reached another object (under Wine a reopen goes by
// the name the first handle was opened by).
inline constexpr wchar_t replacedReason[] = L"file was replaced after it was moved into the panel; not wiped";
// Why a rename or a removal did not happen (after what did not happen).
// Under Wine a rename through a handle goes by the name the item had when it
// was opened, and a folder on the way may have been replaced since; the
// renames stop rather than rename whatever that name leads to now.
inline constexpr wchar_t folderChangedText[] = L"its folder was changed by another program during the erase";
inline constexpr wchar_t removalPendingText[] = L"another program still holds it";
// What became of a file whose overwrite or removal failed part way.
inline constexpr wchar_t stoppedReason[] = L"stopped by Cancel before it was fully overwritten";
inline constexpr wchar_t dataMayRemain[] = L"; deleted, but part of its data may remain on the disk";
inline constexpr wchar_t dataMayRemainNotRemoved[] =
    L"; part of its data may remain on the disk, and the name could not be removed";
inline constexpr wchar_t overwrittenNotRemoved[] = L"data overwritten, but the name could not be removed";
inline constexpr wchar_t linkNotRemoved[] = L"cannot delete link";
// Between what failed and the system's text: "cannot delete link: Access denied."
inline constexpr wchar_t failureSeparator[] = L": ";
// Followed by the system's text.
inline constexpr wchar_t streamsUnlistedReason[] = L"cannot list named streams: ";
// "cannot open stream <name>: <system's text>"
inline constexpr wchar_t streamUnopenedReason[] = L"cannot open stream ";
inline constexpr wchar_t randomSourceReason[] = L"random number generator failed";
// In place of the system's text when it has none for the code.
inline constexpr wchar_t unknownErrorText[] = L"unknown error";

// --- The progress window.
inline constexpr wchar_t progressWindowTitle[] = L"Shredmoor - erasing";
inline constexpr wchar_t cancelButtonText[] = L"Cancel";
// Once the first press asked the run to stop after the current file.
inline constexpr wchar_t stoppingStatusText[] = L"Stopping after this file...";
inline constexpr wchar_t stopNowButtonText[] = L"Stop now";
// While the run reads sizes and lists folders before the first file, and
// while it removes the folders the erase emptied.
inline constexpr wchar_t countingStatusText[] = L"Counting files...";
inline constexpr wchar_t removingFoldersStatusText[] = L"Removing folders...";
// "File 3 of 10:  name.txt"
inline constexpr wchar_t fileStatusLead[] = L"File ";
inline constexpr wchar_t fileStatusOf[] = L" of ";
inline constexpr wchar_t fileStatusBeforeName[] = L":  ";
// The rate line: "850 KB/s, about 5 s left", "1.5 MB/s, about 1 h 5 min left",
// or while no byte moves:
inline constexpr wchar_t waitingForDriveText[] = L"waiting for the drive...";
inline constexpr wchar_t kilobytesPerSecond[] = L" KB/s";
inline constexpr wchar_t megabytesPerSecond[] = L" MB/s";
inline constexpr wchar_t rateTimeSeparator[] = L", ";
inline constexpr wchar_t timeLeftLead[] = L"about ";
inline constexpr wchar_t secondsLeftEnd[] = L" s left";
inline constexpr wchar_t minutesLeftEnd[] = L" min left";
inline constexpr wchar_t hoursUnit[] = L" h";
inline constexpr wchar_t hoursLeftEnd[] = L" left";

}  // namespace common::texts
