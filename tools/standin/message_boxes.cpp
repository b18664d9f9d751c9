/*
 * Turns a live message box back into the MB_* style it was opened with, then posts the click that
 * closes it. The hook queues the window's handle and starts a timer; the tick passes each queued
 * window to answer(), which gathers the child controls into a BoxLayout and derives the style from
 * that. Hook and timer callback reach the answerer through one shared pointer, and the hook covers
 * a single thread, so the answerer has to be built on the thread that opens the boxes.
 */
#include "tools/standin/message_boxes.h"

#include <algorithm>

namespace standin {

namespace {

MessageBoxAnswerer* current = nullptr;

std::wstring windowText(HWND window) {
    const int length = GetWindowTextLengthW(window);
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    // The buffer has one extra character for the terminator; the text is then cut to what was
    // really copied, so a failed read gives an empty string.
    const int copied = GetWindowTextW(window, text.data(), length + 1);
    text.resize(static_cast<size_t>(std::max(copied, 0)));
    return text;
}

std::wstring className(HWND window) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return name;
}

struct BoxLayout {
    std::vector<int> buttons;  // ids of the visible buttons, in id order
    int defaultId = 0;         // the button drawn as default
    HICON icon = nullptr;
    std::wstring text;
};

BOOL CALLBACK collectChild(HWND child, LPARAM param) {
    auto& layout = *reinterpret_cast<BoxLayout*>(param);
    const std::wstring cls = className(child);
    const LONG style = GetWindowLongW(child, GWL_STYLE);
    // Hidden buttons are left out, as they would make the set match a different MB_* group from
    // the one on screen.
    if (_wcsicmp(cls.c_str(), L"Button") == 0 && (style & WS_VISIBLE)) {
        layout.buttons.push_back(GetDlgCtrlID(child));
        if ((style & BS_TYPEMASK) == BS_DEFPUSHBUTTON) layout.defaultId = GetDlgCtrlID(child);
    } else if (_wcsicmp(cls.c_str(), L"Static") == 0) {
        if ((style & SS_TYPEMASK) == SS_ICON) {
            layout.icon = reinterpret_cast<HICON>(SendMessageW(child, STM_GETICON, 0, 0));
        } else if (GetDlgCtrlID(child) == 0xFFFF) {
            layout.text = windowText(child);
        }
    }
    return TRUE;
}

// Compares the whole sorted set, so each list below must stay in ascending id order: IDCANCEL (2)
// stands before IDYES (6) and IDNO (7).
UINT buttonsStyle(std::vector<int> ids) {
    std::sort(ids.begin(), ids.end());
    const auto is = [&](std::vector<int> want) { return ids == want; };
    if (is({IDOK})) return MB_OK;
    if (is({IDOK, IDCANCEL})) return MB_OKCANCEL;
    if (is({IDABORT, IDRETRY, IDIGNORE})) return MB_ABORTRETRYIGNORE;
    if (is({IDCANCEL, IDYES, IDNO})) return MB_YESNOCANCEL;
    if (is({IDYES, IDNO})) return MB_YESNO;
    if (is({IDCANCEL, IDRETRY})) return MB_RETRYCANCEL;
    return 0xF;  // unknown set of buttons
}

// The system icons are shared, so LoadIconW returns the same handle each time and comparing
// handles is enough.
UINT iconStyle(HICON icon) {
    if (icon == nullptr) return 0;
    if (icon == LoadIconW(nullptr, IDI_HAND)) return MB_ICONERROR;
    if (icon == LoadIconW(nullptr, IDI_QUESTION)) return MB_ICONQUESTION;
    if (icon == LoadIconW(nullptr, IDI_EXCLAMATION)) return MB_ICONWARNING;
    if (icon == LoadIconW(nullptr, IDI_ASTERISK)) return MB_ICONINFORMATION;
    return 0xF0;  // an icon we do not know
}

}  // namespace

MessageBoxAnswerer::MessageBoxAnswerer(std::vector<int> answers) : answers_(std::move(answers)) {
    // One answerer per thread: a second one would take over the first's boxes.
    current = this;
    hook_ = SetWindowsHookExW(WH_CBT, &MessageBoxAnswerer::cbtHook, nullptr, GetCurrentThreadId());
}

MessageBoxAnswerer::~MessageBoxAnswerer() {
    if (hook_ != nullptr) UnhookWindowsHookEx(hook_);
    if (timer_ != 0) KillTimer(nullptr, timer_);
    current = nullptr;
}

LRESULT CALLBACK MessageBoxAnswerer::cbtHook(int code, WPARAM wParam, LPARAM lParam) {
    // The box has no controls yet at this point, so only its handle is kept and reading waits for
    // the timer.
    if (code == HCBT_CREATEWND && current != nullptr) {
        const auto* create = reinterpret_cast<CBT_CREATEWNDW*>(lParam);
        // Dialog boxes are created with the atom of class "#32770".
        if (create->lpcs->lpszClass == MAKEINTATOM(32770) ||
            (!IS_INTRESOURCE(create->lpcs->lpszClass) &&
             wcscmp(create->lpcs->lpszClass, L"#32770") == 0)) {
            current->pending_.push_back(reinterpret_cast<HWND>(wParam));
            if (current->timer_ == 0) {
                current->timer_ = SetTimer(nullptr, 0, 10, &MessageBoxAnswerer::timerTick);
            }
        }
    }
    // The hook must pass the call on: a non-zero result would stop the window from being created.
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

void CALLBACK MessageBoxAnswerer::timerTick(HWND, UINT, UINT_PTR, DWORD) {
    if (current == nullptr) return;
    // A timer set by SetTimer repeats, so it is killed at its first tick; timer_ at 0 lets the
    // hook start the next one.
    KillTimer(nullptr, current->timer_);
    current->timer_ = 0;
    std::vector<HWND> boxes;
    // Emptied before answering, so that a box opened meanwhile, say from onShown, queues for its
    // own tick.
    boxes.swap(current->pending_);
    for (HWND box : boxes) {
        if (IsWindow(box)) current->answer(box);
    }
}

void MessageBoxAnswerer::answer(HWND box) {
    BoxLayout layout;
    EnumChildWindows(box, &collectChild, reinterpret_cast<LPARAM>(&layout));
    std::sort(layout.buttons.begin(), layout.buttons.end());

    SeenMessageBox seen;
    seen.caption = windowText(box);
    seen.text = layout.text;
    seen.owner = GetWindow(box, GW_OWNER);
    UINT defaultButton = 0;
    // The button's own style tells the default; Wine's DM_GETDEFID answers
    // IDOK for every message box.
    int defaultId = layout.defaultId;
    if (defaultId == 0) {
        const LRESULT defId = SendMessageW(box, DM_GETDEFID, 0, 0);
        if (HIWORD(defId) == DC_HASDEFID) defaultId = LOWORD(defId);
    }
    if (defaultId != 0) {
        // Buttons sit in the box in the order of their MB_* group; for the
        // groups used here that order matches id order except Cancel.
        std::vector<int> order = layout.buttons;
        const auto cancel = std::find(order.begin(), order.end(), IDCANCEL);
        if (cancel != order.end() && order.size() == 3) {
            order.erase(cancel);
            order.push_back(IDCANCEL);
        }
        const auto at = std::find(order.begin(), order.end(), defaultId);
        // For Yes/No with No as default the order is {6, 7}, the index 1, and 1 << 8 gives 0x100,
        // MB_DEFBUTTON2.
        if (at != order.end()) defaultButton = static_cast<UINT>(at - order.begin()) << 8;
    }
    seen.style = buttonsStyle(layout.buttons) | iconStyle(layout.icon) | defaultButton;

    int press = 0;
    // The number of boxes seen so far is the index of this box's answer.
    if (seen_.size() < answers_.size()) {
        press = answers_[seen_.size()];
    } else {
        for (int fallback : {IDOK, IDNO, IDCANCEL}) {
            if (std::find(layout.buttons.begin(), layout.buttons.end(), fallback) != layout.buttons.end()) {
                press = fallback;
                break;
            }
        }
        if (press == 0 && !layout.buttons.empty()) press = layout.buttons.front();
    }
    seen.pressed = press;
    seen_.push_back(seen);
    if (onShown) onShown(seen_.back());
    // Posted, not sent, so the box closes from its own loop after this callback has returned.
    PostMessageW(box, WM_COMMAND, MAKEWPARAM(press, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(box, press)));
}

}  // namespace standin
