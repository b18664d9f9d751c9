#pragma once
// Answers the message boxes that the plugin opens on the calling thread (a
// test's, or the stand-in host's), and records what they showed. A CBT hook
// notices each box as it is created; a thread timer, dispatched by the box's
// own modal loop, reads it and presses the chosen button.

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace standin {

struct SeenMessageBox {
    std::wstring caption;
    std::wstring text;
    UINT style = 0;  // buttons | icon | default button, as MB_* flags
    HWND owner = nullptr;
    int pressed = 0;  // the button id that was pressed
};

class MessageBoxAnswerer {
public:
    // Presses answers[i] in the i-th box; once they run out, presses
    // fallback (IDOK, IDNO or the box's only button, whichever exists).
    explicit MessageBoxAnswerer(std::vector<int> answers = {});
    ~MessageBoxAnswerer();
    MessageBoxAnswerer(const MessageBoxAnswerer&) = delete;
    MessageBoxAnswerer& operator=(const MessageBoxAnswerer&) = delete;

    const std::vector<SeenMessageBox>& seen() const { return seen_; }
    // Called with each box just before its button is pressed (the box is
    // still open, so the code under test is paused inside MessageBoxW).
    std::function<void(const SeenMessageBox&)> onShown;

private:
    static LRESULT CALLBACK cbtHook(int code, WPARAM wParam, LPARAM lParam);
    static void CALLBACK timerTick(HWND, UINT, UINT_PTR, DWORD);
    void answer(HWND box);

    std::vector<int> answers_;
    std::vector<SeenMessageBox> seen_;
    std::vector<HWND> pending_;
    HHOOK hook_ = nullptr;
    UINT_PTR timer_ = 0;
};

}  // namespace standin
