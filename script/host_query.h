#pragma once
// Finding the file manager's main window in our own process and asking it,
// by window messages, for the active panel's folder and selection. Whatever
// cannot be read reliably is refused with a message, because a wrong name
// here means erasing a file the user did not choose.

#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

namespace script {

inline constexpr wchar_t replyWindowClass[] = L"ShredmoorReply";

// What readPanelSelection found.
enum class SelectionRead {
    Found,            // the folder and at least one name
    NothingSelected,  // nothing selected, and nothing (or "..") under the cursor; no message
    Refused,          // not readable reliably; why was shown to the user
};

// The first top-level window of this process whose class is exactly
// "TTOTAL_CMD"; null when there is none. Windows of other processes are never
// taken: the script must run inside the host whose panel it erases.
HWND findHostWindow() noexcept;

// Sends request ("SP": the active panel's folder, "SN": the name under the
// cursor) to the host and returns its answer; empty when it did not answer or
// the reply window could not be created.
std::wstring queryHost(HWND hostWindow, const char* request);

// The reply window's procedure: while the request that made this window is
// out and unanswered, takes a host answer (tag 0x5752) as that request's
// answer when it is sent from this thread or names the queried host window
// as its sender; ignores anything else, also every answer after the first
// and every answer to a reply window that no request made.
LRESULT CALLBACK replyWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept;

// The answer's text: whole UTF-16 characters of data (an odd last byte is
// dropped) without the zero characters at its end; inner zeros stay.
std::wstring replyText(const void* data, DWORD byteCount);

// A list box line's name: the text before the first tab.
std::wstring_view listItemName(std::wstring_view line) noexcept;

// folder with exactly one trailing backslash added when it has none.
std::wstring withTrailingBackslash(std::wstring folder);

// "[name]" gives "name"; anything else (shorter than three characters, not
// bracketed) gives an empty text.
std::wstring_view bracketInner(std::wstring_view name) noexcept;

std::wstring itemNotFoundText(std::wstring_view folder, std::wstring_view name);

// Reads the active panel's folder (ending with a backslash) and its selected
// names in panel order, or the one name under the cursor when nothing is
// selected. Nothing on disk is changed.
[[nodiscard]] SelectionRead readPanelSelection(HWND hostWindow, std::wstring& folder, std::vector<std::wstring>& names);

}  // namespace script
