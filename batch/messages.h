#pragma once
// The confirmation question and the summary of a run.

#include <windows.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "batch/request.h"
#include "progress/run.h"

namespace batch {

// "1 file", "0 files", "2 folders".
std::wstring countNoun(std::size_t count, std::wstring_view noun);

// First component of a panel path ("\a\b.txt" gives "a").
std::wstring topLevelName(std::wstring_view panelPath);

// The first `limit` distinct top-level names of the request (folders first,
// then items; empty names skipped; case ignored, first spelling kept). Stops
// reading the request once `limit` names are known.
std::vector<std::wstring> leadingDistinctNames(const EraseRequest& request, std::size_t limit);

std::wstring confirmationText(const EraseRequest& request);
std::wstring summaryText(const WipeTally& tally);
// MB_ICONWARNING when anything was not erased, else MB_ICONINFORMATION.
UINT summaryIcon(const WipeTally& tally) noexcept;

// Said when a run ended by a failure nobody expected (memory ran out, or
// anything thrown): what was erased and not erased before it, and that the
// files not reached stay as they were.
std::wstring unexpectedStopText(const WipeTally& tally, bool outOfMemory);

// Shown instead of the question when none of the request's files exists
// any more: their data was never overwritten, and the user must know it.
const wchar_t* allFilesGoneText(RequestOrigin origin) noexcept;

// Yes/No question, No the default; true only for Yes.
// Both serve the host's messages by the run's clock while the box is built.
[[nodiscard]] bool askConfirmation(const EraseRequest& request, const progress::Run& run);
void showSummary(const WipeTally& tally, const progress::Run& run);
// unexpectedStopText with the error icon; a fixed text when even that
// cannot be put together.
void showUnexpectedStop(const WipeTally& tally, bool outOfMemory) noexcept;

}  // namespace batch
