#pragma once
// Presses Cancel in the plugin's progress window at chosen moments, as a user
// watching its bar would: each press once the bar shows at least a given
// number of thousandths. A thread timer, dispatched by whatever pumps the
// calling thread's messages (the plugin's own pump while it erases), looks at
// the bar and posts the press as a click on the button arrives.

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace standin {

struct CancelPress {
    int atPermille = 0;     // the bar's position from which it is pressed
    int barPermille = -1;   // where the bar was when it was pressed; -1 = not pressed
    std::wstring status;    // the window's status line then
};

// One presser per thread, made and destroyed on the thread that runs the
// plugin.
class CancelPresser {
public:
    // Presses in the order given. A press after the first also waits until
    // the double-click time has passed since the one before, so that the
    // window takes it as a second press rather than part of a double-click.
    explicit CancelPresser(const std::vector<int>& atPermilles);
    ~CancelPresser();
    CancelPresser(const CancelPresser&) = delete;
    CancelPresser& operator=(const CancelPresser&) = delete;

    const std::vector<CancelPress>& presses() const { return presses_; }
    // Called with each press right after it was posted.
    std::function<void(const CancelPress&)> onPressed;

private:
    static void CALLBACK timerTick(HWND, UINT, UINT_PTR, DWORD);
    void look();

    std::vector<CancelPress> presses_;
    std::size_t next_ = 0;
    ULONGLONG lastPressTick_ = 0;
    UINT_PTR timer_ = 0;
};

}  // namespace standin
