#pragma once
// Progress and cancel state of one run, the one record of the progress
// window, and the message pump that keeps the host alive during an erase.

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/handle.h"

namespace progress {

// One per run, owned by whoever runs the operation.
struct ProgressReporter {
    bool useOwnWindow = false;     // true: own progress window; false: host callback
    std::wstring sourceName;       // file being erased, or document in the panel
    std::wstring targetName;       // name in the panel, or local copy target
    std::size_t fileIndex = 0;     // 1-based in a batch, 0 outside
    std::size_t fileCount = 0;     // files in the batch, 0 outside
    std::uint64_t totalBytes = 0;  // bytes expected
    std::uint64_t doneBytes = 0;   // bytes written; may pass totalBytes
    std::int32_t lastPermille = -1;  // last value passed on; -1 = none yet
    bool cancelled = false;        // callers store update()'s answer here

    // Passes the progress on when it changed or when forced, and answers
    // whether a stop was requested. An unforced call with an unchanged value
    // returns false at once and does nothing else.
    [[nodiscard]] bool update(bool force);
};

// The progress window while it is open; every field null/false otherwise.
struct ProgressWindow {
    common::UniqueWindow window;  // destroying it destroys its controls too
    HWND owner = nullptr;         // disabled while the window is open
    HWND statusText = nullptr;
    HWND bar = nullptr;           // range 0..1000
    common::UniqueFont font;
    bool cancelRequested = false;  // set only by the window's procedure
};

extern ProgressWindow progressWindow;

// Drains the calling thread's message queue once. A WM_QUIT found there is
// posted again so the host's own loop still sees it.
void pumpMessages();

// Progress in thousandths: 1000 when total is 0, clamped at 1000.
int permilleOf(std::uint64_t doneBytes, std::uint64_t totalBytes) noexcept;

// "File <index> of <count>:  <file name>".
std::wstring statusLine(std::size_t fileIndex, std::size_t fileCount, std::wstring_view sourceName);

// Text after the last backslash; the whole text without one; empty when the
// path ends with a backslash.
std::wstring fileNamePart(std::wstring_view path);

// Decimal digits, no sign, grouping or leading zeros.
std::wstring decimalText(std::size_t n);

}  // namespace progress
