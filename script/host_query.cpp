#include "script/host_query.h"

#include <cstdint>
#include <cstring>
#include <utility>

#include "common/handle.h"
#include "common/host_interface.h"
#include "common/texts.h"
#include "common/ui.h"
#include "engine/names.h"

namespace script {

namespace {

// The request that is out: its reply window, the host window asked (null
// once answered) and the answer. Lives on queryHost's stack; pendingReply
// points to it only while its message is being sent. Kept here rather than
// in the window's user data, which another process may set.
struct ReplyWait {
    HWND replyWindow = nullptr;
    HWND queried = nullptr;
    std::wstring text;
};
ReplyWait* pendingReply = nullptr;

// Host search record for EnumWindows.
struct HostSearch {
    DWORD processId = 0;
    HWND found = nullptr;
};

BOOL CALLBACK considerWindow(HWND window, LPARAM param) {
    auto& search = *reinterpret_cast<HostSearch*>(param);
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    if (processId != search.processId) return TRUE;
    wchar_t className[32] = {};
    if (GetClassNameW(window, className, 32) == 0) return TRUE;
    // Exact and case-sensitive: the host's class name is fixed.
    if (std::wcscmp(className, host::mainWindowClass) != 0) return TRUE;
    search.found = window;
    return FALSE;
}

void registerReplyClass() {
    WNDCLASSEXW windowClass = {};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = &replyWindowProc;
    windowClass.hInstance = common::moduleInstance();
    windowClass.lpszClassName = replyWindowClass;
    // After the first request the class exists already; that is fine.
    RegisterClassExW(&windowClass);
}

// The selected lines of the panel's list box, cut to their names. Lines that
// cannot be read (too long, empty, "..") are left out, so the caller sees a
// count that no longer matches the host's.
std::vector<std::wstring> selectedListNames(HWND listBox) {
    std::vector<std::wstring> names;
    const auto count = listBox != nullptr
                           ? static_cast<std::int32_t>(SendMessageW(listBox, LB_GETCOUNT, 0, 0))
                           : 0;
    for (std::int32_t index = 0; index < count; ++index) {
        if (SendMessageW(listBox, LB_GETSEL, index, 0) < 1) continue;
        const LRESULT length = SendMessageW(listBox, LB_GETTEXTLEN, index, 0);
        if (length < 1 || length > 32767) continue;
        std::wstring line(static_cast<std::size_t>(length) + 1, L'\0');
        const LRESULT copied = SendMessageW(listBox, LB_GETTEXT, index, reinterpret_cast<LPARAM>(line.data()));
        // LB_ERR (-1) or a count beyond the buffer must not size the text.
        line.resize(copied < 0 ? 0 : static_cast<std::size_t>(copied > length ? length : copied));
        const std::wstring_view name = listItemName(line);
        if (!name.empty() && name != L"..") names.emplace_back(name);
    }
    return names;
}

SelectionRead refuse(const std::wstring& text) {
    common::showMessage(text, MB_ICONERROR);
    return SelectionRead::Refused;
}

}  // namespace

HWND findHostWindow() noexcept {
    HostSearch search;
    search.processId = GetCurrentProcessId();
    EnumWindows(&considerWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::wstring queryHost(HWND hostWindow, const char* request) {
    registerReplyClass();
    const common::UniqueWindow replyWindow(CreateWindowExW(0, replyWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                                           nullptr, common::moduleInstance(), nullptr));
    if (!replyWindow) return {};
    char requestText[3] = {request[0], request[1], '\0'};
    COPYDATASTRUCT record = {};
    record.dwData = host::copyDataRequest;
    record.cbData = sizeof(requestText);
    record.lpData = requestText;
    ReplyWait wait{replyWindow.get(), hostWindow, {}};
    ReplyWait* const outer = std::exchange(pendingReply, &wait);
    SendMessageW(hostWindow, WM_COPYDATA, reinterpret_cast<WPARAM>(replyWindow.get()),
                 reinterpret_cast<LPARAM>(&record));
    pendingReply = outer;
    return std::move(wait.text);
}

LRESULT CALLBACK replyWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept {
    if (message != WM_COPYDATA) return DefWindowProcW(window, message, wParam, lParam);
    // Any other program can find a message-only window and send it
    // WM_COPYDATA; such a message must not decide which folder gets erased.
    // The host answers only inside a request, to the window the request
    // named, from its window procedure on this very thread, and names its
    // window as the sender. When the script itself runs inside a message
    // that another thread sent, the system reports even that answer as sent
    // from another thread; the sender named must then be the window asked.
    ReplyWait* const wait = pendingReply;
    if (wait == nullptr || wait->replyWindow != window || wait->queried == nullptr) return TRUE;
    const bool fromThisThread = InSendMessageEx(nullptr) == ISMEX_NOSEND;
    if (!fromThisThread && reinterpret_cast<HWND>(wParam) != wait->queried) return TRUE;
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    if (data == nullptr || data->dwData != host::copyDataReply || data->lpData == nullptr) return TRUE;
    // The first answer is the host's: it answers inside the request, before
    // anyone else can have seen it. Whatever arrives after it, naming the
    // host or not, is ignored.
    wait->queried = nullptr;
    try {
        wait->text = replyText(data->lpData, data->cbData);
    } catch (...) {
        // An answer we cannot hold reads as no answer.
        wait->text.clear();
    }
    return TRUE;
}

std::wstring replyText(const void* data, DWORD byteCount) {
    std::wstring text(byteCount / sizeof(wchar_t), L'\0');
    // Copied bytewise: the host's buffer need not be aligned for wchar_t.
    if (!text.empty()) std::memcpy(text.data(), data, text.size() * sizeof(wchar_t));
    while (!text.empty() && text.back() == L'\0') text.pop_back();
    return text;
}

std::wstring_view listItemName(std::wstring_view line) noexcept {
    return line.substr(0, line.find(L'\t'));
}

std::wstring withTrailingBackslash(std::wstring folder) {
    if (folder.empty() || folder.back() != L'\\') folder.push_back(L'\\');
    return folder;
}

std::wstring_view bracketInner(std::wstring_view name) noexcept {
    if (name.size() < 3 || name.front() != L'[' || name.back() != L']') return {};
    return name.substr(1, name.size() - 2);
}

std::wstring itemNotFoundText(std::wstring_view folder, std::wstring_view name) {
    std::wstring text = common::texts::itemNotFoundLead;
    text.append(folder).append(name).append(common::texts::itemNotFoundEnd);
    return text;
}

SelectionRead readPanelSelection(HWND hostWindow, std::wstring& folder, std::vector<std::wstring>& names) {
    folder = queryHost(hostWindow, "SP");
    names.clear();
    if (folder.empty()) return refuse(common::texts::noFolderText);
    folder = withTrailingBackslash(std::move(folder));
    if (!engine::folderExists(folder)) return refuse(common::texts::notRegularFolderText);

    const bool leftActive = SendMessageW(hostWindow, host::messageQuery, host::queryActivePanel, 0) == 1;
    const auto selected = static_cast<std::int32_t>(SendMessageW(
        hostWindow, host::messageQuery, leftActive ? host::querySelectedLeft : host::querySelectedRight, 0));
    if (selected <= 0) {
        std::wstring name = queryHost(hostWindow, "SN");
        if (name.empty() || name == L"..") return SelectionRead::NothingSelected;
        names.push_back(std::move(name));
    } else {
        const auto listBox = reinterpret_cast<HWND>(SendMessageW(
            hostWindow, host::messageQuery, leftActive ? host::queryListBoxLeft : host::queryListBoxRight, 0));
        names = selectedListNames(listBox);
        if (names.size() != static_cast<std::size_t>(selected)) {
            names.clear();
            return refuse(common::texts::unreadableSelectionText);
        }
    }

    for (std::wstring& name : names) {
        if (engine::pathExists(folder + name)) continue;
        // Some views show a folder as "[name]"; a real file of that name was
        // accepted by the plain test above already.
        const std::wstring_view inner = bracketInner(name);
        if (!inner.empty() && engine::pathExists(folder + std::wstring(inner))) {
            name = std::wstring(inner);
            continue;
        }
        const std::wstring text = itemNotFoundText(folder, name);
        names.clear();
        return refuse(text);
    }
    return SelectionRead::Found;
}

}  // namespace script
