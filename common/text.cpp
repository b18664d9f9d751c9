/*
 * Converts in either direction with two calls, one to measure and one to fill, and gives an empty
 * string when either fails.
 */
#include "common/text.h"

#include <windows.h>

namespace common {

std::wstring toWide(const char* text) {
    if (text == nullptr) return {};
    // Length -1 makes the count include the terminator: "abc" measures 4, an empty text 1, a
    // failure 0.
    const int length = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    if (length <= 1) return {};
    std::wstring wide(static_cast<size_t>(length), L'\0');
    if (MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), length) != length) return {};
    wide.resize(static_cast<size_t>(length) - 1);  // drop the terminator
    return wide;
}

std::string toAnsi(std::wstring_view text) {
    if (text.empty()) return {};
    // The whole text plus its terminator, so the result length counts it.
    const std::wstring terminated(text);
    // With -1 the conversion stops at the first null, so whatever follows one inside the view is
    // dropped.
    const int length =
        WideCharToMultiByte(CP_ACP, 0, terminated.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (length <= 1) return {};
    std::string ansi(static_cast<size_t>(length), '\0');
    if (WideCharToMultiByte(CP_ACP, 0, terminated.c_str(), -1, ansi.data(), length, nullptr,
                            nullptr) != length) {
        return {};
    }
    ansi.resize(static_cast<size_t>(length) - 1);
    return ansi;
}

}  // namespace common
