/*
 * Asks Windows for an error's message and trims its end so that it fits into a sentence.
 */
#include "common/system_text.h"

#include "common/handle.h"
#include "common/texts.h"

namespace common {

std::wstring systemErrorText(DWORD code) {
    wchar_t* text = nullptr;
    // The system stores its own buffer's address in text, hence the cast.
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS |
                       FORMAT_MESSAGE_FROM_SYSTEM,
                   nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    if (text == nullptr) return texts::unknownErrorText;
    const common::UniqueLocalMemory owner(text);
    std::wstring result = text;
    // System messages usually end in a line break: "Access is denied.\r\n" loses it but keeps its
    // full stop.
    while (!result.empty() && (result.back() == L'\n' || result.back() == L'\r' || result.back() == L' ')) {
        result.pop_back();
    }
    return result;
}

std::wstring withoutFinalStop(std::wstring text) {
    while (!text.empty() && (text.back() == L'.' || text.back() == L' ')) text.pop_back();
    return text;
}

}  // namespace common
