#pragma once
// A stand-in for the file manager's main window, created on the calling
// thread: a top-level window of class "TTOTAL_CMD" that answers the script
// entry's messages the way the real one does, from answers a test scripts,
// broken ones included (no reply, a wrong tag, odd byte counts, a selected
// count that disagrees with the list box, no list box at all). Two real list
// boxes hold the panels' lines and their selection.

#include <windows.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace standin {

// What the fake sends back for one WM_COPYDATA request.
struct FakeReply {
    bool answered = true;          // false: the request goes unanswered
    ULONG_PTR tag = 0x5752;        // dwData of the answer
    std::vector<std::uint8_t> bytes;  // sent as they are; cbData = their count
    bool absentData = false;       // lpData null (cbData still the byte count)
};

// The text in UTF-16 followed by one zero character, as the host sends it.
FakeReply textReply(std::wstring_view text);
// The exact bytes of text in UTF-16 (no terminator), for hand-made answers.
std::vector<std::uint8_t> utf16Bytes(std::wstring_view text);
FakeReply noReply();

enum FakePanel : int { LeftPanel = 0, RightPanel = 1 };

// The answers a test arranges; read at each message.
struct FakeAnswers {
    std::map<std::string, FakeReply> replies;  // by request ("SP", "SN"); missing = no reply
    LRESULT activePanel = 1;                   // answer to 1074/1000: 1 left, else right
    std::optional<LRESULT> selectedCount[2];   // 1074/1005, 1006; default: the list box's count
    std::optional<LRESULT> listBox[2];         // 1074/1, 2; default: the list box's handle
};

// What the fake received.
struct FakeLog {
    std::vector<std::string> requests;  // every WM_COPYDATA request text, in order
    std::vector<WPARAM> commands;       // wParam of every 1075 command, in order
    std::vector<WPARAM> queries;        // wParam of every 1074 query, in order
};

class FakeCommander {
public:
    // visible: shown and activated, so it becomes the owner of message boxes.
    explicit FakeCommander(bool visible = true);
    ~FakeCommander();
    FakeCommander(const FakeCommander&) = delete;
    FakeCommander& operator=(const FakeCommander&) = delete;

    HWND window() const { return window_; }
    HWND listBox(FakePanel panel) const { return listBoxes_[panel]; }

    // Replaces the panel's lines; the lines at the given indexes are selected.
    void setPanel(FakePanel panel, const std::vector<std::wstring>& lines,
                  const std::vector<int>& selected = {});

    FakeAnswers answers;
    FakeLog log;

private:
    static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT answerQuery(WPARAM what);
    void answerCopyData(HWND replyWindow, const COPYDATASTRUCT* request);

    HWND window_ = nullptr;
    HWND listBoxes_[2] = {nullptr, nullptr};
};

// A fake main window in another process, to show that only windows of the
// caller's own process count. The child is this same program, started with a
// switch that serveFakeCommanderIfAsked() (called by a static initialiser of
// the program) recognises before anything else runs.
class ForeignFakeCommander {
public:
    // Starts the child and waits until its window exists.
    ForeignFakeCommander();
    // Ends the child.
    ~ForeignFakeCommander();
    ForeignFakeCommander(const ForeignFakeCommander&) = delete;
    ForeignFakeCommander& operator=(const ForeignFakeCommander&) = delete;

    bool started() const { return started_; }
    DWORD processId() const { return process_.dwProcessId; }

private:
    PROCESS_INFORMATION process_ = {};
    bool started_ = false;
};

// In a child started by ForeignFakeCommander: shows the fake until the parent
// ends the process (or a minute passes) and never returns. Anywhere else it
// returns at once.
void serveFakeCommanderIfAsked();

}  // namespace standin
