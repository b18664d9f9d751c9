/*
 * Creates a window whose procedure logs incoming queries, commands and requests and answers from
 * scripted values, falling back to the state of two real list boxes. A copy-data request is
 * answered by sending a copy-data message back to the requester before the request itself returns.
 * For a window in another process, the same program is started again with a switch and an event
 * name; that child builds its own fake, sets the event and pumps messages until it is ended or its
 * timer fires.
 */
#include "tools/standin/fake_commander.h"

#include <cstring>
#include <cwchar>
#include <string>

namespace standin {

namespace {

constexpr wchar_t fakeClass[] = L"TTOTAL_CMD";
// WM_USER is 1024, so queries arrive as message 1074 and commands as 1075.
constexpr UINT messageQuery = WM_USER + 50;
constexpr UINT messageCommand = WM_USER + 51;
constexpr ULONG_PTR requestTag = 0x5747;
constexpr wchar_t childSwitch[] = L" --fake-commander-child ";
// The child ends itself after this time, should its parent die first.
constexpr UINT childLifetimeMs = 60000;
constexpr DWORD childStartTimeoutMs = 30000;

void registerClassOnce() {
    WNDCLASSEXW windowClass = {};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = fakeClass;
    // A second fake in the same process finds the class registered already.
    RegisterClassExW(&windowClass);
}

}  // namespace

std::vector<std::uint8_t> utf16Bytes(std::wstring_view text) {
    std::vector<std::uint8_t> bytes(text.size() * sizeof(wchar_t));
    if (!text.empty()) std::memcpy(bytes.data(), text.data(), bytes.size());
    return bytes;
}

FakeReply textReply(std::wstring_view text) {
    FakeReply reply;
    reply.bytes = utf16Bytes(text);
    // Two zero bytes make one UTF-16 terminator: "ab" becomes 61 00 62 00 00 00, and the answer's
    // cbData counts all six.
    reply.bytes.push_back(0);
    reply.bytes.push_back(0);
    return reply;
}

FakeReply noReply() {
    FakeReply reply;
    reply.answered = false;
    return reply;
}

FakeCommander::FakeCommander(bool visible) {
    registerClassOnce();
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    window_ = CreateWindowExW(0, fakeClass, L"Fake Commander", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                              100, 100, 640, 400, nullptr, nullptr, instance, nullptr);
    if (window_ == nullptr) return;
    // The procedure is switched in only after the pointer is stored, so it
    // never runs without its object.
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&FakeCommander::windowProc));
    for (int panel = 0; panel < 2; ++panel) {
        // LB_SETSEL and LB_GETSELCOUNT work only on a multiple-selection list box, hence the
        // extended style. Without a sort style the lines stay in the order added, so the indexes
        // given to setPanel match them.
        listBoxes_[panel] = CreateWindowExW(
            WS_EX_CLIENTEDGE, L"LISTBOX", L"",
            WS_CHILD | WS_VISIBLE | WS_VSCROLL | LBS_EXTENDEDSEL | LBS_HASSTRINGS | LBS_NOTIFY |
                LBS_NOINTEGRALHEIGHT,
            10 + panel * 310, 10, 300, 340, window_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(panel + 1)),
            instance, nullptr);
    }
    if (visible) {
        ShowWindow(window_, SW_SHOW);
        SetForegroundWindow(window_);
        SetActiveWindow(window_);
    }
}

FakeCommander::~FakeCommander() {
    if (window_ != nullptr) {
        // DestroyWindow sends further messages to the window; with the default procedure back in
        // place they no longer reach this object while it is being destroyed.
        SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(DefWindowProcW));
        DestroyWindow(window_);
    }
}

void FakeCommander::setPanel(FakePanel panel, const std::vector<std::wstring>& lines,
                             const std::vector<int>& selected) {
    const HWND box = listBoxes_[panel];
    SendMessageW(box, LB_RESETCONTENT, 0, 0);
    for (const std::wstring& line : lines) {
        SendMessageW(box, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()));
    }
    // Selecting comes last, since an index is valid only once its line has been added.
    for (int index : selected) SendMessageW(box, LB_SETSEL, TRUE, index);
}

LRESULT CALLBACK FakeCommander::windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<FakeCommander*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self == nullptr) return DefWindowProcW(window, message, wParam, lParam);
    return self->handle(message, wParam, lParam);
}

LRESULT FakeCommander::handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_COPYDATA:
        answerCopyData(reinterpret_cast<HWND>(wParam), reinterpret_cast<const COPYDATASTRUCT*>(lParam));
        return TRUE;
    case messageQuery:
        log.queries.push_back(wParam);
        return answerQuery(wParam);
    case messageCommand:
        log.commands.push_back(wParam);
        return 0;
    case WM_CLOSE:
        // Only the test that made the fake ends it.
        return 0;
    default:
        return DefWindowProcW(window_, message, wParam, lParam);
    }
}

LRESULT FakeCommander::answerQuery(WPARAM what) {
    switch (what) {
    case 1000:
        return answers.activePanel;
    case 1005:
    case 1006: {
        const int panel = what == 1005 ? LeftPanel : RightPanel;
        // A scripted value wins even when it is 0, so a test can report no selection while the
        // list box has one.
        if (answers.selectedCount[panel]) return *answers.selectedCount[panel];
        return SendMessageW(listBoxes_[panel], LB_GETSELCOUNT, 0, 0);
    }
    case 1:
    case 2: {
        const int panel = what == 1 ? LeftPanel : RightPanel;
        if (answers.listBox[panel]) return *answers.listBox[panel];
        return reinterpret_cast<LRESULT>(listBoxes_[panel]);
    }
    default:
        return 0;
    }
}

void FakeCommander::answerCopyData(HWND replyWindow, const COPYDATASTRUCT* request) {
    if (request == nullptr || request->dwData != requestTag || request->lpData == nullptr) return;
    const char* text = static_cast<const char*>(request->lpData);
    // The text need not end in a zero, as strnlen stops at cbData: "SP" sent with cbData 2 or 3
    // gives the same key. It is logged before the lookup, so requests left unanswered are recorded
    // too.
    const std::string name(text, strnlen(text, request->cbData));
    log.requests.push_back(name);
    const auto found = answers.replies.find(name);
    if (found == answers.replies.end() || !found->second.answered) return;
    const FakeReply& reply = found->second;
    COPYDATASTRUCT answer = {};
    answer.dwData = reply.tag;
    answer.cbData = static_cast<DWORD>(reply.bytes.size());
    answer.lpData = reply.absentData ? nullptr : const_cast<std::uint8_t*>(reply.bytes.data());
    // The real host answers inside the request, before its SendMessage returns.
    SendMessageW(replyWindow, WM_COPYDATA, reinterpret_cast<WPARAM>(window_), reinterpret_cast<LPARAM>(&answer));
}

ForeignFakeCommander::ForeignFakeCommander() {
    static LONG counter = 0;
    // The process id and the counter keep event names apart between programs running at once and
    // between several children of one program.
    std::wstring eventName = L"ShredmoorFakeChild-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                             std::to_wstring(InterlockedIncrement(&counter));
    const HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, eventName.c_str());
    if (ready == nullptr) return;
    wchar_t program[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, program, MAX_PATH);
    // The event name must stay last, because the child takes everything after the switch as the
    // name.
    std::wstring commandLine = L"\"" + std::wstring(program) + L"\"" + childSwitch + eventName;
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    if (CreateProcessW(program, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                       &process_)) {
        // Waiting on the process too ends the wait as soon as the child dies early. Only the
        // event, at index 0, counts as started; an early exit or a timeout leaves started_ false.
        const HANDLE waitFor[2] = {ready, process_.hProcess};
        started_ = WaitForMultipleObjects(2, waitFor, FALSE, childStartTimeoutMs) == WAIT_OBJECT_0;
    }
    CloseHandle(ready);
}

ForeignFakeCommander::~ForeignFakeCommander() {
    if (process_.hProcess == nullptr) return;
    TerminateProcess(process_.hProcess, 0);
    // TerminateProcess can return before the process has ended, so this waits, for at most 30
    // seconds, until it is gone.
    WaitForSingleObject(process_.hProcess, childStartTimeoutMs);
    CloseHandle(process_.hThread);
    CloseHandle(process_.hProcess);
}

void serveFakeCommanderIfAsked() {
    const wchar_t* found = std::wcsstr(GetCommandLineW(), childSwitch);
    if (found == nullptr) return;
    const std::wstring eventName = found + std::wcslen(childSwitch);
    {
        // The window is created before the event is set, because the parent goes on as soon as it
        // is. The enclosing block destroys the fake before ExitProcess, which runs no destructors
        // of locals.
        FakeCommander fake(false);
        if (const HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, eventName.c_str())) {
            SetEvent(ready);
            CloseHandle(ready);
        }
        SetTimer(nullptr, 0, childLifetimeMs, nullptr);
        MSG message;
        // The timer has neither window nor callback, so its WM_TIMER surfaces here and ends the
        // loop. Messages sent from other threads or processes are delivered to the fake's
        // procedure inside GetMessageW.
        while (GetMessageW(&message, nullptr, 0, 0) > 0 && message.message != WM_TIMER) {
            DispatchMessageW(&message);
        }
    }
    ExitProcess(0);
}

}  // namespace standin
